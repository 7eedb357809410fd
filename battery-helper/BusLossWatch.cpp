#include "battery-helper/BusLossWatch.h"

#include <utility>

BusLossWatch::BusLossWatch(const QDBusConnection& bus, std::function<void()> lost, QObject* parent)
    : QObject(parent)
    , m_lost(std::move(lost)) {
    // libdbus reports the end of the connection as this local signal; it never crosses the bus.
    QDBusConnection watched(bus);
    m_watching = watched.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                 QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                                 this, SLOT(disconnected()));
}

void BusLossWatch::disconnected() {
    if (m_lost)
        std::exchange(m_lost, nullptr)();
}
