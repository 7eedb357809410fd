#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class MarkdownText;
struct MarkdownLine;

// A short Markdown document (a meeting summary) as a column of styled lines, one entry per line of
// the document. It has no scroll area: lines wrap in the width the caller gives it.
class MarkdownView : public QWidget {
    Q_OBJECT
public:
    MarkdownView(const QString& markdown, const QColor& accent, QWidget* parent = nullptr);

    QString markdown() const { return m_markdown; }
    QColor accent() const { return m_accent; }

private:
    QWidget* entry(const MarkdownLine& line);
    QWidget* itemRow(const MarkdownLine& line);
    MarkdownText* inlineLabel(const QString& text, double pixelSize, QFont::Weight weight,
                              const QColor& color);

    QString m_markdown;
    QColor m_accent;
};
