#pragma once

#include <QList>
#include <QWidget>

#include <utility>

class AppState;
class CleanModeTool;

// Shown instead of the clean mode page after a lock failed for want of permission: the steps to
// grant it, a button to the system's settings and a way back.
class CleanModePermissionView : public QWidget {
    Q_OBJECT
public:
    CleanModePermissionView(CleanModeTool& tool, AppState& app, QWidget* parent = nullptr);

    static QList<std::pair<QString, QString>> steps();

private:
    CleanModeTool& m_tool;
    AppState& m_app;
};
