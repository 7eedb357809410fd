#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

class CleanModeTool;
class QHBoxLayout;
class TextLabel;

// "Hold to Unlock": a click unlocks, and so does holding it for a second without moving away, before
// the mouse button is released.
class HoldToUnlockButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoldToUnlockButton(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {340, 52}; }

signals:
    void held();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer m_hold;
    QPoint m_pressedAt;
};

// What every overlay window shows: the lock badge, the count of swallowed keys, the countdown, the
// unlock button and, for the Esc method, the hint.
class CleanModeOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit CleanModeOverlayView(CleanModeTool& tool, QWidget* parent = nullptr);

    HoldToUnlockButton* unlockButton() const { return m_unlock; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    CleanModeTool& m_tool;
    QWidget* m_countdown = nullptr;
    TextLabel* m_countdownText = nullptr;
    TextLabel* m_count = nullptr;
    HoldToUnlockButton* m_unlock = nullptr;
    QWidget* m_escHint = nullptr;
};
