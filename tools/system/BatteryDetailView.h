#pragma once

#include "tools/system/BatteryTool.h"
#include "ui/PanelHeader.h"

#include <QColor>
#include <QWidget>

class AppState;
class BatteryGlyph;
class Chip;
class FSwitch;
class NoticeRow;
class SymbolImage;
class TextLabel;
class VolumeSlider;

// The battery page: level and state with a drawn battery, the charge limit with its presets, the
// discharge and heat switches with their sliders, health tiles and the helper's status. Every control
// writes a setting of the tool; the page keeps no state of its own.
class BatteryDetailView : public QWidget {
    Q_OBJECT
public:
    BatteryDetailView(BatteryTool& tool, AppState& app, const QColor& green, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeLevelCard();
    QWidget* makeLimitSection();
    QWidget* makeLimitSwitch();
    QWidget* makePowerSection();
    QWidget* makeHealthSection();
    QWidget* makeSliderBlock(const QString& name, const QString& label, BatteryTool::Range range,
                             void (BatteryTool::*set)(double), VolumeSlider*& slider, TextLabel*& value);
    void refresh();
    void helperRowClicked();

    BatteryTool& m_tool;
    AppState& m_app;
    QColor m_green;
    PanelHeader* m_header = nullptr;
    BatteryGlyph* m_glyph = nullptr;
    TextLabel* m_level = nullptr;
    SymbolImage* m_bolt = nullptr;
    TextLabel* m_stateLine = nullptr;
    VolumeSlider* m_limitSlider = nullptr;
    TextLabel* m_limitValue = nullptr;
    QList<Chip*> m_presets;
    FSwitch* m_limitSwitch = nullptr;
    FSwitch* m_dischargeSwitch = nullptr;
    QWidget* m_dischargeBlock = nullptr;
    VolumeSlider* m_dischargeSlider = nullptr;
    TextLabel* m_dischargeValue = nullptr;
    FSwitch* m_heatSwitch = nullptr;
    QWidget* m_heatBlock = nullptr;
    VolumeSlider* m_heatSlider = nullptr;
    TextLabel* m_heatValue = nullptr;
    NoticeRow* m_powerNotice = nullptr;
    QWidget* m_health = nullptr;
    TextLabel* m_capacity = nullptr;
    TextLabel* m_cycles = nullptr;
    TextLabel* m_temp = nullptr;
    NoticeRow* m_helperRow = nullptr;
};

// A setting's slider position in its range, and the whole value a position stands for (halves away
// from zero).
float sliderPosition(double value, BatteryTool::Range range);
double sliderSetting(float position, BatteryTool::Range range);
// The level card's line under the level.
QString batteryStateLine(const BatteryTool& tool);
// The header's pill: "Not applied" whenever the state line says so, as the dashboard row does.
PanelHeader::Pill batteryPill(const BatteryTool& tool, const QColor& green);
// The health tile's temperature: "—" when none was read.
QString batteryTempText(double tempC);
