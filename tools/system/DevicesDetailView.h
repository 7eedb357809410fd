#pragma once

#include "platform/devices/BatteryDevice.h"

#include <QWidget>

class AppState;
class DevicesTool;
class QVBoxLayout;

// The devices page: this computer's battery, then every accessory with its level, or a card saying
// none was found. Scans when shown and every 30 s while shown; holds no state of its own.
class DevicesDetailView : public QWidget {
    Q_OBJECT
public:
    DevicesDetailView(DevicesTool& tool, AppState& app, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    DevicesTool& m_tool;
    AppState& m_app;
    QVBoxLayout* m_devices = nullptr;
    // What the rows show now: the tool also announces timer and scan-state changes, which must not
    // rebuild the rows (least of all while the page is being hidden).
    std::optional<BatteryDevice> m_shownMac;
    std::optional<QList<BatteryDevice>> m_shownPeripherals;
};

// The word a row shows in place of a level it does not have.
QString presenceWord(DevicePresence presence);
