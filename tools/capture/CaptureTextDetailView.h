#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>

class AppState;
class CaptureTextTool;
class FSwitch;
class QVBoxLayout;

// The text capture page: the Capture Text button, the screen-access card after a refused capture,
// the recent results (a click copies one again) with why the newest is not on the clipboard when the
// desktop refused it, the four options and the on-device note.
class CaptureTextDetailView : public QWidget {
    Q_OBJECT
public:
    static inline const QColor green{50, 215, 75};

    CaptureTextDetailView(CaptureTextTool& tool, AppState& app, QWidget* parent = nullptr);

private:
    QWidget* makeCaptureButton();
    QWidget* makePermissionCard();
    QWidget* makeOptions();
    void addSwitch(QVBoxLayout* card, const QString& title, const char* name,
                   void (CaptureTextTool::*set)(bool));
    void refresh();
    void rebuildRecents();

    CaptureTextTool& m_tool;
    AppState& m_app;
    QWidget* m_permission = nullptr;
    QWidget* m_recents = nullptr;
    QWidget* m_keyChip = nullptr;
    QStringList m_shownRecents;
    std::optional<QString> m_shownCopyFailure;
    QList<std::pair<FSwitch*, bool (CaptureTextTool::*)() const>> m_switches;
};
