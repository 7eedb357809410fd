#pragma once

#include <QTextDocument>
#include <QWidget>

// One line of rendered Markdown: rich text that wraps at word boundaries and, where a word is wider
// than the line, inside the word, so nothing is cut off at the right edge.
class MarkdownText : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownText(const QString& html, QWidget* parent = nullptr);

    QString html() const { return m_html; }
    QString plainText() const { return m_document.toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void linkActivated(const QString& link);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString anchorAt(const QPoint& position) const;

    QString m_html;
    // Laid out for whatever width was last asked about; paint and hit tests lay it out for their own.
    mutable QTextDocument m_document;
};
