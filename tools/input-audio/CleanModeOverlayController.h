#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

class CleanModeTool;
class QWidget;

// The overlay of one lock: a window on every screen that exists when it is shown, each showing the
// same view of the tool. Screens attached later stay uncovered until the next lock.
class CleanModeOverlayController {
public:
    explicit CleanModeOverlayController(CleanModeTool& tool);
    ~CleanModeOverlayController();
    CleanModeOverlayController(const CleanModeOverlayController&) = delete;
    CleanModeOverlayController& operator=(const CleanModeOverlayController&) = delete;

    void show();
    void hide();
    QList<QWidget*> windows() const;
    // No window of it is on screen, although the window manager has had time to map them or had one
    // mapped already: the lock cannot be seen where the user is.
    bool isLost();

private:
    CleanModeTool& m_tool;
    QList<QPointer<QWidget>> m_windows;
    QElapsedTimer m_sinceShow;
    bool m_seen = false;
};
