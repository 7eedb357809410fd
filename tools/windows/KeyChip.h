#pragma once

#include <QAbstractButton>
#include <QColor>

// The key chip of a shortcut row: the combination in a small rounded box, by its keys' names
// ("Ctrl+Alt+M", whatever symbols the binding was stored with), or "Press keys…" in the accent colour
// while its row records.
class KeyChip : public QAbstractButton {
    Q_OBJECT
public:
    KeyChip(const QColor& accent, QWidget* parent = nullptr);

    void setBinding(const QString& display, bool recording);
    bool isRecording() const { return m_recording; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_accent;
    bool m_recording = false;
};
