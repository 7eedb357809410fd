#pragma once

#include <QAbstractButton>
#include <QColor>

class SymbolImage;
class TextLabel;

// A page's notice: a symbol, wrapping text and, when it leads somewhere, a chevron, on a rounded
// (radius 10) fill. The whole rectangle is the button; a row without an action ignores clicks.
class NoticeRow : public QAbstractButton {
    Q_OBJECT
public:
    NoticeRow(const QString& symbol, const QColor& tint, const QString& text, const QColor& textColor,
              const QColor& fill, QWidget* parent = nullptr);

    void setNotice(const QString& symbol, const QColor& tint, const QString& text);
    // Lets clicks through and, unless told otherwise, shows the chevron.
    void setHasAction(bool hasAction, bool showsChevron = true);
    bool hasAction() const { return m_hasAction; }
    QString noticeText() const;
    QString symbol() const;
    QColor tint() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolImage* m_symbol;
    TextLabel* m_text;
    SymbolImage* m_chevron;
    QColor m_fill;
    bool m_hasAction = false;
};
