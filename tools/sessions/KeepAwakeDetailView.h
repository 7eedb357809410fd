#pragma once

#include <QList>
#include <QWidget>

class AppState;
class Chip;
class FSwitch;
class KeepAwakeTool;
class PanelHeader;
class SettingRow;
class SymbolImage;
class TextLabel;
class QAbstractButton;
class QGraphicsOpacityEffect;

// The keep awake page: the state with its switch, the session duration, the triggers and the options
// with closed-lid mode and its progress. Holds no state: every control reads and writes the tool.
class KeepAwakeDetailView : public QWidget {
    Q_OBJECT
public:
    KeepAwakeDetailView(KeepAwakeTool& tool, AppState& app, QWidget* parent = nullptr);

private:
    QWidget* makeHero();
    QWidget* makeDurations();
    QWidget* makeTriggers();
    QWidget* makeOptions();
    QWidget* makeNote();
    void refresh();
    void refreshNote();
    void noteClicked();

    KeepAwakeTool& m_tool;
    AppState& m_app;
    PanelHeader* m_header = nullptr;
    QWidget* m_hero = nullptr;
    TextLabel* m_status = nullptr;
    FSwitch* m_activeSwitch = nullptr;
    QList<Chip*> m_chips;
    SettingRow* m_appRow = nullptr;
    FSwitch* m_appSwitch = nullptr;
    QGraphicsOpacityEffect* m_appSwitchOpacity = nullptr;
    SettingRow* m_powerRow = nullptr;
    FSwitch* m_powerSwitch = nullptr;
    FSwitch* m_displaySwitch = nullptr;
    FSwitch* m_launchSwitch = nullptr;
    SettingRow* m_clamshellRow = nullptr;
    FSwitch* m_clamshellSwitch = nullptr;
    QAbstractButton* m_note = nullptr;
    SymbolImage* m_noteSymbol = nullptr;
    TextLabel* m_noteText = nullptr;
    SymbolImage* m_noteChevron = nullptr;
};
