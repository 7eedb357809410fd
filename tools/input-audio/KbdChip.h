#pragma once

#include <QString>
#include <QWidget>

// A small key cap that shows a shortcut's keys ("Alt+Super+M").
class KbdChip : public QWidget {
    Q_OBJECT
public:
    explicit KbdChip(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
