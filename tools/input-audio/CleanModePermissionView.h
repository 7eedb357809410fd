#pragma once

#include <QString>
#include <QWidget>

class AppState;
class CleanModeTool;
class TextLabel;

// Shown instead of the clean mode page after a lock failed: why the keyboard could not be taken and
// a way back.
class CleanModePermissionView : public QWidget {
    Q_OBJECT
public:
    CleanModePermissionView(CleanModeTool& tool, AppState& app, QWidget* parent = nullptr);

    // Why the lock failed: this Wayland session refuses every program, or under X11 another program
    // holds the keyboard.
    static QString reason(bool wayland);

private:
    void refresh();

    CleanModeTool& m_tool;
    AppState& m_app;
    TextLabel* m_reason = nullptr;
};
