#pragma once

#include "app/AppPorts.h"
#include "app/QuinbleTool.h"
#include "platform/clock/SessionClock.h"
#include "tools/system/DeviceBatteryCache.h"
#include "tools/system/DeviceScanner.h"

#include <QThreadPool>

#include <memory>

// The batteries of this computer and its accessories. Scans run on a worker thread, one at a time:
// asking during a scan queues exactly one more. While the page is shown a timer scans every 30 s.
class DevicesTool : public QuinbleTool {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRefreshInterval{30};

    explicit DevicesTool(const AppPorts& ports, QObject* parent = nullptr);
    // Waits for a running scan: it reads ports that the app model does not own.
    ~DevicesTool() override;

    const std::optional<BatteryDevice>& mac() const { return m_mac; }
    const QList<BatteryDevice>& peripherals() const { return m_peripherals; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool refreshAgain() const { return m_refreshAgain; }
    bool hasTimer() const { return m_timer != nullptr; }

    void refresh();
    void startTimer();
    void stopTimer();

    QString status() const override;
    ToolAccessory accessory() const override;

private:
    void finished(const DeviceScanResult& result);
    void setRefreshing(bool refreshing);
    void setRefreshAgain(bool again);

    SessionClock& m_clock;
    DeviceBatteryCache m_cache;
    DeviceScanner m_scanner;
    std::optional<BatteryDevice> m_mac;
    QList<BatteryDevice> m_peripherals;
    std::unique_ptr<SessionClock::Timer> m_timer;
    bool m_isRefreshing = false;
    bool m_refreshAgain = false;
    // Last, so that it is destroyed first and a running scan ends before what it reads.
    QThreadPool m_worker;
};
