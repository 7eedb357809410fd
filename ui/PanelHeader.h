#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class StatusPill;
class TextLabel;

// The header of every page but the dashboard: a back button, the title, and optionally a pill, over
// a hairline. back() is emitted on a click of the back button; pages set the dashboard route on it.
class PanelHeader : public QWidget {
    Q_OBJECT
public:
    struct Pill {
        QString text;
        QColor color;
    };

    PanelHeader(const QString& title, const std::optional<Pill>& pill, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    void setPill(const std::optional<Pill>& pill);
    // Null when the header shows no pill.
    StatusPill* pill() const;
    // A page's own widget at the end of the row, after the pill's place; the header takes it.
    void addTrailing(QWidget* widget);

signals:
    void back();

private:
    TextLabel* m_title;
    StatusPill* m_pill;
    QHBoxLayout* m_row;
};
