#pragma once

#include <QWidget>

class AppState;
class FSwitch;
class MicMuteTool;
class PanelHeader;
class SettingRow;
class TextLabel;

// The mic mute page: the microphone's state with its switch, the settings, the fixed hot key and
// the default input device with its picker. Holds no state: every control reads and writes the tool.
class MicMuteDetailView : public QWidget {
    Q_OBJECT
public:
    MicMuteDetailView(MicMuteTool& tool, AppState& app, QWidget* parent = nullptr);

private:
    QWidget* makeStateCard();
    QWidget* makeControls();
    QWidget* makeInputDevice();
    void refresh();

    MicMuteTool& m_tool;
    AppState& m_app;
    PanelHeader* m_header = nullptr;
    QWidget* m_stateCard = nullptr;
    TextLabel* m_stateTitle = nullptr;
    TextLabel* m_stateDetail = nullptr;
    FSwitch* m_mutedSwitch = nullptr;
    FSwitch* m_pushToTalk = nullptr;
    FSwitch* m_playSound = nullptr;
    FSwitch* m_showLevel = nullptr;
    QWidget* m_keyChip = nullptr;
    SettingRow* m_inputRow = nullptr;
};
