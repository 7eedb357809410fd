/*
 * Builds one settings line and keeps pointers to the parts that change later. The symbol box
 * exists only if a symbol was given, whereas the subtitle label is made in either case and hidden
 * when there is no subtitle, so setSubtitle() can bring one in later. SettingSymbolBox sits
 * outside an anonymous namespace because the header forward-declares it.
 */
#include "ui/SettingRow.h"

#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

// The 28 × 28 box that holds a setting's symbol, orange-soft when the setting is on.
class SettingSymbolBox : public QWidget {
public:
    SettingSymbolBox(const QString& symbol, bool on, QWidget* parent)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_on(on) {
        setFixedSize(28, 28);
    }

    void setOn(bool on) {
        m_on = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill6);
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
        paintSymbol(painter, QRectF(rect()), m_symbol, 14, m_on ? Theme::orangeSoft : Theme::textSecondary);
    }

private:
    QString m_symbol;
    bool m_on;
};

SettingRow::SettingRow(const QString& title, const std::optional<QString>& subtitle,
                       const QColor& subtitleTint, const std::optional<QString>& symbol, bool symbolOn,
                       QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_title(new TextLabel(title, 13, QFont::Medium, QColor(0xE5, 0xE5, 0xEA)))
    , m_subtitle(new TextLabel(QString(), 11.5, QFont::Normal, subtitleTint))
    , m_trailing(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    // Zero, because the gaps differ: 11 after the symbol box and 30 before the trailing control.
    row->setSpacing(0);
    if (symbol) {
        m_symbolBox = new SettingSymbolBox(*symbol, symbolOn, this);
        row->addWidget(m_symbolBox);
        row->addSpacing(11);
    }

    m_title->setWordWrap(true);
    m_subtitle->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    // The spacing on both sides of the flexible space plus its minimum of 8.
    row->addSpacing(11 + 8 + 11);
    // A null trailing widget is allowed; the 30 pixels before it stay reserved.
    if (m_trailing)
        row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    // Runs once the labels sit in the row's layout and have a parent; showing the subtitle earlier
    // would make it a window.
    setSubtitle(subtitle, subtitleTint);
}

void SettingRow::setTitle(const QString& title) {
    m_title->setText(title);
}

void SettingRow::setSubtitle(const std::optional<QString>& subtitle, const QColor& tint) {
    // A missing subtitle takes no room, while an empty string still counts as one and stays
    // visible.
    m_subtitle->setVisible(subtitle.has_value());
    m_subtitle->setText(subtitle.value_or(QString()));
    m_subtitle->setColor(tint);
}

void SettingRow::setSymbolOn(bool on) {
    if (m_symbolBox)
        m_symbolBox->setOn(on);
}
