#pragma once

#include <QList>
#include <QWidget>

class AppState;
class Chip;
class CleanModePermissionView;
class CleanModeTool;
class PanelHeader;
class RadioDot;

// The clean mode page: what the lock does, after how long it ends by itself, how it may be ended
// early, and the button that locks. After a lock failed the card saying why takes the whole page
// instead.
class CleanModeDetailView : public QWidget {
    Q_OBJECT
public:
    CleanModeDetailView(CleanModeTool& tool, AppState& app, QWidget* parent = nullptr);

    // Labels of the choices, as the chips and rows show them.
    static QString chipLabel(int autoUnlockIndex);
    static QString methodLabel(int unlockMethodIndex);

private:
    QWidget* makeIntro();
    QWidget* makeChips();
    QWidget* makeMethods();
    void refresh();

    CleanModeTool& m_tool;
    AppState& m_app;
    QWidget* m_page = nullptr;
    CleanModePermissionView* m_permission = nullptr;
    PanelHeader* m_header = nullptr;
    QList<Chip*> m_chips;
    QList<RadioDot*> m_dots;
};
