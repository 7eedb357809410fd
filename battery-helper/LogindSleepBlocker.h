#pragma once

#include "battery-helper/SleepBlocker.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

// One systemd-logind block inhibitor on sleep, idle and the lid switch, held as long as its file
// descriptor stays open.
class LogindSleepBlocker : public SleepBlocker {
public:
    explicit LogindSleepBlocker(const QDBusConnection& bus);
    ~LogindSleepBlocker() override;

    bool hold() override;
    void release() override;
    std::optional<bool> isHeld() override;

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
};
