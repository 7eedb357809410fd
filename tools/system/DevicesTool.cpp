/*
 * Runs device scans on a worker thread and publishes their results on the tool's own thread.
 * refresh() starts a scan or, while one is running, sets a flag that finished() turns into one
 * more scan. Views read the stored results and follow the changed signal.
 */
#include "tools/system/DevicesTool.h"

#include <QPointer>

DevicesTool::DevicesTool(const AppPorts& ports, QObject* parent)
    : QuinbleTool(ToolID::devices, parent)
    , m_clock(ports.clock)
    , m_cache(ports.defaults, [this] { return m_clock.now().toMSecsSinceEpoch() / 1000.0; })
    , m_scanner(ports.deviceSources, ports.systemBattery, ports.acPower, m_cache) {
    m_worker.setMaxThreadCount(1);
    refresh();
}

DevicesTool::~DevicesTool() {
    m_worker.waitForDone();
}

void DevicesTool::refresh() {
    if (m_isRefreshing) {
        setRefreshAgain(true);
        return;
    }
    setRefreshing(true);
    // The worker only scans; the result is copied into a queued call, so the members are written
    // on the tool's thread and need no lock.
    m_worker.start([this] {
        const DeviceScanResult result = m_scanner.scan();
        QMetaObject::invokeMethod(
            this, [this, result] { finished(result); }, Qt::QueuedConnection);
    });
}

void DevicesTool::finished(const DeviceScanResult& result) {
    m_mac = result.mac;
    emit changed();
    m_peripherals = result.peripherals;
    emit changed();
    // Must be cleared before refresh() is called below, which would otherwise only set the flag
    // again and start nothing.
    setRefreshing(false);
    if (m_refreshAgain) {
        setRefreshAgain(false);
        refresh();
    }
}

void DevicesTool::startTimer() {
    if (m_timer)
        return;
    QPointer<DevicesTool> self(this);
    // The guarded pointer turns a late tick into a no-op once the tool is gone.
    m_timer = m_clock.repeat(kRefreshInterval, [self] {
        if (self)
            self->refresh();
    });
    emit changed();
}

void DevicesTool::stopTimer() {
    if (!m_timer)
        return;
    m_timer.reset();
    emit changed();
}

void DevicesTool::setRefreshing(bool refreshing) {
    if (refreshing == m_isRefreshing)
        return;
    m_isRefreshing = refreshing;
    emit changed();
}

void DevicesTool::setRefreshAgain(bool again) {
    if (again == m_refreshAgain)
        return;
    m_refreshAgain = again;
    emit changed();
}

QString DevicesTool::status() const {
    if (m_peripherals.isEmpty())
        return QStringLiteral("No devices found");
    return QString::number(m_peripherals.size()) + QStringLiteral(" devices");
}

ToolAccessory DevicesTool::accessory() const {
    if (m_mac && m_mac->percent)
        return ToolAccessory::value(QString::number(*m_mac->percent) + '%');
    return ToolAccessory::chevron();
}
