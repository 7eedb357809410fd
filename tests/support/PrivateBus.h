#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private dbus-daemon for tests, with a service folder for bus activation, plus python-dbusmock
// templates on it. By default it is a session-type bus with a permissive policy that stands in for
// the system bus; with Policy::systemDefaultDeny it is a system-type bus whose policy denies every
// name and call as the real one does, except what files in policyDir() allow (activation runs the
// service directly, without the setuid launcher). start() exports its address as
// DBUS_SYSTEM_BUS_ADDRESS (and, with Role::session, as DBUS_SESSION_BUS_ADDRESS). Everything it
// started is stopped by its own pid.
class PrivateBus {
public:
    enum class Role { system, session };
    enum class Policy { open, systemDefaultDeny };

    explicit PrivateBus(Role role = Role::system, Policy policy = Policy::open)
        : m_role(role)
        , m_policy(policy) {}
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool start();
    // Ends the bus daemon, as when the system bus stops or restarts; every connection to it ends.
    void stop();
    QString address() const { return "unix:path=" + m_dir.filePath("bus"); }
    // Bus-activatable services are described by .service files written here.
    QString serviceDir() const { return m_dir.filePath("services"); }
    QString tempPath(const QString& name) const { return m_dir.filePath(name); }
    // Policy files read by a system-type bus, as the system's system.d folder.
    QString policyDir() const { return m_dir.filePath("system.d"); }
    // Writes a policy file there and has a running bus read its configuration again.
    bool addPolicy(const QString& fileName, const QByteArray& contents);
    bool reloadConfig();
    // A connection of this test process to the bus, opened once.
    QDBusConnection connection();

    // Starts `python3 -m dbusmock --template <name>` on this bus and waits until it owns `busName`.
    // `parameters` is the template's JSON parameter object ("" for none).
    bool startTemplate(const QString& templateName, const QString& busName, const QString& parameters = {});
    // Starts a bare `python3 -m dbusmock` that owns `busName` with one object at `path` implementing
    // `interface`; build it up with mockCall (AddMethod, AddObject).
    bool startMock(const QString& busName, const QString& path, const QString& interface);
    // Waits until the name has an owner (for activated services).
    bool waitForName(const QString& busName, int timeoutMs = 20000);
    // Calls a dbusmock control method (org.freedesktop.DBus.Mock) on an object of a mock.
    QDBusMessage mockCall(const QString& busName, const QString& path, const QString& method,
                          const QList<QVariant>& arguments);

private:
    bool startDbusmock(const QStringList& arguments, const QString& logName, const QString& busName);

    Role m_role;
    Policy m_policy;
    QTemporaryDir m_dir;
    qint64 m_daemonPid = 0;
    QList<qint64> m_mockPids;
    QString m_connectionName;
};
