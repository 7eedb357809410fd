#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class SettingSymbolBox;
class TextLabel;

// One settings line: an optional symbol box, the title over an optional subtitle (both wrap rather
// than being cut), and the caller's trailing control, which the row takes ownership of.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    SettingRow(const QString& title, const std::optional<QString>& subtitle, const QColor& subtitleTint,
               const std::optional<QString>& symbol, bool symbolOn, QWidget* trailing,
               QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const std::optional<QString>& subtitle, const QColor& tint);
    void setSymbolOn(bool on);
    QWidget* trailing() const { return m_trailing; }

private:
    TextLabel* m_title;
    TextLabel* m_subtitle;
    SettingSymbolBox* m_symbolBox = nullptr;
    QWidget* m_trailing;
};
