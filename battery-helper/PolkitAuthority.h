#pragma once

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <functional>

// Asks polkit whether the process behind a unique bus name may perform an action. The subject is
// always the bus name, never a process id or executable path, which a caller could race or fake.
class PolkitAuthority : public QObject {
    Q_OBJECT
public:
    // Refused: polkit said no. Unanswered: polkit is not there or did not answer within the timeout.
    enum class Decision { allowed, refused, unanswered };

    PolkitAuthority(const QDBusConnection& bus, std::chrono::milliseconds timeout, QObject* parent = nullptr);

    // `decided` runs once on this thread.
    void check(const QString& uniqueBusName, const QString& actionId, std::function<void(Decision)> decided);

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout;
};
