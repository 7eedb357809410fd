#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

// Asks polkit whether the process behind a unique bus name may perform an action. The subject is
// always the bus name, never a process id or executable path, which a caller could race or fake.
class PolkitAuthority : public QObject {
    Q_OBJECT
public:
    explicit PolkitAuthority(const QDBusConnection& bus, QObject* parent = nullptr);

    // `decided` runs once on this thread; any failure to ask counts as a refusal.
    void check(const QString& uniqueBusName, const QString& actionId, std::function<void(bool)> decided);

private:
    QDBusConnection m_bus;
};
