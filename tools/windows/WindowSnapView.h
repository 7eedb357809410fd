#pragma once

#include "tools/windows/WindowManager.h"

#include <QList>
#include <QRectF>
#include <QWidget>

class AppState;
class FSwitch;
class PanelHeader;
class RoundedSurface;
class TextLabel;
class VolumeSlider;
class WindowSnapTool;

// The window snap page: the trust card while trust is missing, eight zone presets, the hot-key switch,
// the gap slider and the list of shortcuts.
class WindowSnapView : public QWidget {
    Q_OBJECT
public:
    struct Preset {
        QString label;
        WindowManager::Zone zone;
        QRectF glyph;
    };
    static QList<Preset> presets();
    // "8 px": the gap truncated to a whole number; an edited gap that is no number shows 0, one out of
    // range the nearest whole number in range.
    static QString gapText(double gap);
    // The slider's 0…1 position as a gap of whole points from 0 to 32.
    static double gapForSlider(float value);
    // The mark of a shortcut row whose keys are `rowKeys`: "Not registered" when none of them is held,
    // "Ctrl+Alt+Down not registered" when some are, else empty.
    static QString notRegisteredText(const QList<quint32>& rowKeys, const QList<quint32>& missing);

    WindowSnapView(WindowSnapTool& tool, AppState& app, QWidget* parent = nullptr);

private:
    QWidget* makeTrustCard();
    QWidget* makePresets();
    QWidget* makeBehavior();
    QWidget* makeShortcuts();
    void refresh();

    WindowSnapTool& m_tool;
    AppState& m_app;
    PanelHeader* m_header = nullptr;
    QWidget* m_trustCard = nullptr;
    FSwitch* m_enabled = nullptr;
    TextLabel* m_gapText = nullptr;
    VolumeSlider* m_gapSlider = nullptr;
    // Each shortcut row's key codes, its not-registered mark and its key chip.
    struct KeyRow {
        QList<quint32> keyCodes;
        TextLabel* mark;
        RoundedSurface* chip;
        TextLabel* keys;
    };
    QList<KeyRow> m_keyRows;
};
