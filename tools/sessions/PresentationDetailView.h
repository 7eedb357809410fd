#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class AppState;
class FSwitch;
class NoticeRow;
class PanelHeader;
class PresentationTool;
class PrimaryButton;
class SettingRow;

// The presentation page: what presentation mode does, a warning while the two Focus shortcuts are
// missing, and the switch. Holds no state: every control reads and writes the tool.
class PresentationDetailView : public QWidget {
    Q_OBJECT
public:
    PresentationDetailView(PresentationTool& tool, AppState& app, const QColor& yellow,
                           QWidget* parent = nullptr);

private:
    QWidget* makeIntro();
    QWidget* makeOptions();
    void refresh();

    PresentationTool& m_tool;
    AppState& m_app;
    QColor m_yellow;
    PanelHeader* m_header = nullptr;
    QList<SettingRow*> m_rows;
    QList<FSwitch*> m_switches;
    NoticeRow* m_warning = nullptr;
    PrimaryButton* m_button = nullptr;
};

// Whether the page warns: Do Not Disturb is included and the user's shortcuts lack either Focus
// shortcut under its exact name.
bool focusShortcutsMissing(const PresentationTool& tool);
