/*
 * Runs a dbus-daemon of the test's own in a temporary folder, and python-dbusmock services on it.
 * start() writes the configuration, launches the daemon, points this process's environment at it
 * and waits until a connection works. Calls from the test then share one named connection, which
 * connection() opens on first use. A mock counts as ready once its bus name has an owner, and the
 * pids of daemon and mocks are kept because detached processes would otherwise outlive the test.
 */
#include "support/PrivateBus.h"

#include "support/ChildProcess.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <utility>

namespace {

// start() fills in the socket path and the service folder. Any client may own any name here and
// listen to the others' messages.
const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <servicedir>%2</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The default policy of the real system bus: no name may be owned and no method called unless a
// policy file allows it.
const char* kSystemConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <servicedir>%2</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>%3</includedir>
</busconfig>
)";

// Detached children are reaped by whatever runs as pid 1, which may never do it: a zombie counts
// as stopped.

} // namespace

// Qt keeps a named connection in a process-wide table until it is told to drop it. The mocks end
// before the daemon they are connected to.
PrivateBus::~PrivateBus() {
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    for (qint64 pid : m_mockPids)
        stopProcess(pid);
    stopProcess(m_daemonPid);
}

bool PrivateBus::start() {
    if (!m_dir.isValid())
        return false;
    QDir().mkpath(serviceDir());
    QDir().mkpath(policyDir());
    const QString configPath = m_dir.filePath("bus.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return false;
    if (m_policy == Policy::systemDefaultDeny)
        config.write(QString::fromLatin1(kSystemConfig)
                         .arg(m_dir.filePath("bus"), serviceDir(), policyDir())
                         .toUtf8());
    else
        config.write(QString::fromLatin1(kConfig).arg(m_dir.filePath("bus"), serviceDir()).toUtf8());
    // Closing flushes the text to disk before the daemon reads it.
    config.close();

    QProcess daemon;
    daemon.setProgram("dbus-daemon");
    // Without a fork, the pid from startDetached() is the daemon's own and can be used to stop it.
    daemon.setArguments({"--config-file=" + configPath, "--nofork", "--nopidfile"});
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(m_dir.filePath("dbus-daemon.log"));
    if (!daemon.startDetached(&m_daemonPid))
        return false;
    // Holds for the whole test process and the children it starts later. Qt opens its shared
    // system and session connections once, so code that uses them must first do so after this. The
    // system address is set in either role.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address().toLocal8Bit());
    if (m_role == Role::session)
        qputenv("DBUS_SESSION_BUS_ADDRESS", address().toLocal8Bit());
    // 200 rounds of 25 ms give the daemon about five seconds.
    for (int i = 0; i < 200; ++i) {
        if (QFile::exists(m_dir.filePath("bus")) && connection().isConnected())
            return true;
        // A failed connection stays registered under its name, and connection() would keep
        // returning it. Dropping it and clearing the name makes the next round connect afresh.
        if (!m_connectionName.isEmpty()) {
            QDBusConnection::disconnectFromBus(m_connectionName);
            m_connectionName.clear();
        }
        QThread::msleep(25);
    }
    return false;
}

// Zeroes the pid, so the destructor does not stop the same process again and addPolicy() treats
// the bus as not running. Mocks are left to the destructor.
void PrivateBus::stop() {
    stopProcess(std::exchange(m_daemonPid, 0));
}

// Before start() this only writes the file, which the daemon reads as it comes up; afterwards a
// reload makes it count at once. Only the system configuration includes this folder, and
// dbus-daemon reads just the files there whose names end in .conf.
bool PrivateBus::addPolicy(const QString& fileName, const QByteArray& contents) {
    QDir().mkpath(policyDir());
    QFile file(QDir(policyDir()).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    // The contents must be on disk before the daemon is told to read them.
    file.close();
    return m_daemonPid == 0 || reloadConfig();
}

bool PrivateBus::reloadConfig() {
    const QDBusMessage reload = connection().call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig"));
    return reload.type() == QDBusMessage::ReplyMessage;
}

QDBusConnection PrivateBus::connection() {
    // An empty name means no connection yet. Once it is set, the same connection is looked up by
    // name, whether or not it succeeded.
    if (m_connectionName.isEmpty()) {
        m_connectionName = "quinble-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QDBusConnection::connectToBus(address(), m_connectionName);
    }
    return QDBusConnection(m_connectionName);
}

bool PrivateBus::startTemplate(const QString& templateName, const QString& busName,
                               const QString& parameters) {
    QStringList arguments = {"-m", "dbusmock", "--system", "--template", templateName};
    if (!parameters.isEmpty())
        arguments << "--parameters" << parameters;
    return startDbusmock(arguments, templateName, busName);
}

bool PrivateBus::startMock(const QString& busName, const QString& path, const QString& interface) {
    return startDbusmock({"-m", "dbusmock", "--system", busName, path, interface}, busName, busName);
}

bool PrivateBus::startDbusmock(const QStringList& arguments, const QString& logName, const QString& busName) {
    QProcess mock;
    mock.setProgram("/usr/bin/python3");
    mock.setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // dbusmock's --system option connects to the address in this variable, which leads it to the
    // private bus instead of the machine's.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address());
    mock.setProcessEnvironment(env);
    mock.setStandardOutputFile(QProcess::nullDevice());
    mock.setStandardErrorFile(m_dir.filePath(logName + ".log"));
    qint64 pid = 0;
    if (!mock.startDetached(&pid))
        return false;
    // Noted before the wait, so a mock that never takes its name is still ended by the destructor.
    m_mockPids.append(pid);
    return waitForName(busName, 10000);
}

bool PrivateBus::waitForName(const QString& busName, int timeoutMs) {
    // Counts only the sleeps: 10000 ms makes 400 tries, and the time the calls take comes on top.
    // With a timeout of zero it returns false without looking.
    for (int waited = 0; waited < timeoutMs; waited += 25) {
        if (connection().interface()->isServiceRegistered(busName))
            return true;
        QThread::msleep(25);
    }
    return false;
}

QDBusMessage PrivateBus::mockCall(const QString& busName, const QString& path, const QString& method,
                                  const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(busName, path, "org.freedesktop.DBus.Mock", method);
    call.setArguments(arguments);
    // Blocks for up to ten seconds; a failure or timeout comes back as a message of error type,
    // which the caller has to check.
    return connection().call(call, QDBus::Block, 10000);
}
