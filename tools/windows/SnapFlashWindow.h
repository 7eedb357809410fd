#pragma once

#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

// The translucent rounded frame that shows where a window was snapped: it fades in over 0.1 s, starts
// fading out 0.35 s after the flash began, and is gone 0.28 s later. It takes no clicks and no focus.
class SnapFlashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SnapFlashWindow(const QColor& accent, QWidget* parent = nullptr);

    // Shows the flash over `pixels` (the desktop's pixels, origin at its top-left corner), starting
    // over when one is showing.
    void flash(const QRect& pixels);
    bool isFadeOutPending() const { return m_fadeOut.isActive(); }
    int fadeOutRemainingMs() const { return m_fadeOut.remainingTime(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeOut();
    void updateMask();
    QPainterPath ring(double grow) const;

    QColor m_accent;
    QTimer m_fadeOut;
    QPropertyAnimation m_opacity;
};
