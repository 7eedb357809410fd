/*
 * Sets up a private bus with logind and polkit mocks, makes the battery helper startable on it,
 * and lets a test steer and question all of them. start() has to come first, since the other steps
 * need the bus address or the mocks; installHelper() then writes the activation file, and the
 * first call to the helper's name makes the bus start it. The mocks are driven through their own
 * D-Bus methods, while processes are found by asking the bus for the pid behind a name and are
 * then signalled directly.
 */
#include "support/BatteryHelperBus.h"

#include "shared/BatteryHelperInfo.h"
#include "support/ChildProcess.h"
#include "support/DBusMockReplies.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");

// What the real logind and polkit policy files allow of them.
const char* kMocksPolicy = R"(<busconfig>
  <policy context="default">
    <allow own="org.freedesktop.login1"/>
    <allow own="org.freedesktop.PolicyKit1"/>
    <allow send_destination="org.freedesktop.login1"/>
    <allow send_destination="org.freedesktop.PolicyKit1"/>
  </policy>
</busconfig>
)";

} // namespace

BatteryHelperBus::~BatteryHelperBus() {
    stallPolkit(false); // a stopped process would not end on the bus's SIGTERM
    // Looks the pid up over the bus, so it has to run here, while m_bus still exists.
    stopHelper();
}

bool BatteryHelperBus::start() {
    // Under the denying policy the mocks may not even own their names, so their rules go in before
    // the bus and the mocks start.
    if (m_policy == PrivateBus::Policy::systemDefaultDeny && !m_bus.addPolicy("mocks.conf", kMocksPolicy))
        return false;
    if (!m_bus.start() || !m_bus.startTemplate("logind", kLogind) || !m_bus.startTemplate("polkitd", kPolkit))
        return false;
    allow({BatteryHelperInfo::chargingAction, BatteryHelperInfo::sleepAction});
    return true;
}

bool BatteryHelperBus::installHelper(const QStringList& extraArguments, const QString& program) {
    QFile file(m_bus.serviceDir() + '/' + BatteryHelperInfo::serviceFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The parts are joined by plain spaces without quoting, so no path or argument may contain a
    // space. The extra arguments follow the standard ones.
    const QString exec = (program.isEmpty() ? helperProgram() : program) + ' ' +
                         (helperArguments() + extraArguments).join(' ');
    file.write(
        QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(BatteryHelperInfo::busName, exec).toUtf8());
    file.close();
    // A running bus learns of the new activation file through the reload.
    return m_bus.reloadConfig();
}

bool BatteryHelperBus::uninstallHelper() {
    // When there is no file to remove, the result is false and the bus is not reloaded.
    return QFile::remove(m_bus.serviceDir() + '/' + BatteryHelperInfo::serviceFileName) &&
           m_bus.reloadConfig();
}

bool BatteryHelperBus::installPolicy() {
    QFile shipped(QStringLiteral(QUINBLE_SOURCE_DIR "/packaging/org.quinble.BatteryHelper.conf"));
    if (!shipped.open(QIODevice::ReadOnly))
        return false;
    QByteArray policy = shipped.readAll();
    // The bus starts the helper as whoever runs the test: that user stands in for root.
    if (::geteuid() != 0) {
        const passwd* user = ::getpwuid(::geteuid());
        if (!user)
            return false;
        // For a test run by "tester", user="root" in the shipped rules becomes user="tester";
        // without this the bus would refuse the helper its name.
        policy.replace("user=\"root\"", QByteArray("user=\"") + user->pw_name + '"');
    }
    return m_bus.addPolicy(BatteryHelperInfo::busName + QStringLiteral(".conf"), policy);
}

QString BatteryHelperBus::helperProgram() const {
    return QStringLiteral(QUINBLE_BINARY_DIR "/battery-helper/quinble-battery-helper");
}

QStringList BatteryHelperBus::helperArguments() const {
    return {"--bus-address", m_bus.address(), "--sysfs-root",
            m_sysfs.root(),  "--runtime-dir", m_runtime.path()};
}

void BatteryHelperBus::allow(const QStringList& actionIds) {
    m_bus.mockCall(kPolkit, "/org/freedesktop/PolicyKit1/Authority", "SetAllowed", {actionIds});
}

bool BatteryHelperBus::stallPolkit(bool stalled) {
    if (!stalled) {
        // False when no stall was in force. The remembered pid is cleared either way, so a second
        // call sends no signal.
        const bool continued =
            m_stalledPolkit > 0 && ::kill(static_cast<pid_t>(m_stalledPolkit), SIGCONT) == 0;
        m_stalledPolkit = 0;
        return continued;
    }
    // The bus itself answers this, not the mock. A process halted by SIGSTOP keeps its connection
    // and its name, so calls to it stay unanswered instead of failing at once.
    const QDBusReply<uint> pid = m_bus.connection().interface()->servicePid(kPolkit);
    if (!pid.isValid() || ::kill(static_cast<pid_t>(pid.value()), SIGSTOP) != 0)
        return false;
    m_stalledPolkit = pid.value();
    return true;
}

QStringList BatteryHelperBus::authorisationChecks() {
    const QDBusMessage reply = m_bus.mockCall(kPolkit, "/org/freedesktop/PolicyKit1/Authority",
                                              "GetMethodCalls", {"CheckAuthorization"});
    // A failed query gives an empty list, the same as no checks at all.
    QStringList checks;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return checks;
    // The log is an array of (time, arguments) structures and has to be read in exactly that
    // nesting. The first argument of a check is the subject, itself a structure of kind and
    // details, the second is the action id. A subject ("system-bus-name", {"name": ":1.7"})
    // checked for action "a.b" becomes "system-bus-name :1.7 a.b".
    const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        qulonglong time = 0;
        QVariantList arguments;
        calls.beginStructure();
        calls >> time >> arguments;
        calls.endStructure();
        const QDBusArgument subject = arguments.value(0).value<QDBusArgument>();
        QString kind;
        QVariantMap details;
        subject.beginStructure();
        subject >> kind >> details;
        subject.endStructure();
        checks << kind + ' ' + details.value("name").toString() + ' ' + arguments.value(1).toString();
    }
    calls.endArray();
    return checks;
}

QStringList BatteryHelperBus::inhibitors() {
    QStringList found;
    for (const DBusMockReplies::Inhibitor& inhibitor : DBusMockReplies::listInhibitors(m_bus.connection()))
        found << inhibitor.what + '|' + inhibitor.who + '|' + inhibitor.mode;
    return found;
}

QDBusMessage BatteryHelperBus::callHelper(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        BatteryHelperInfo::busName, BatteryHelperInfo::objectPath, BatteryHelperInfo::interfaceName, method);
    call.setArguments(arguments);
    // Blocks for up to 15 seconds, which leaves time for the bus to start the helper first. A
    // failure comes back as an error message, so callers look at the reply's type.
    return m_bus.connection().call(call, QDBus::Block, 15000);
}

qint64 BatteryHelperBus::holdLimit(qint64 limit) {
    // The qint64 casts make the numbers travel as 64-bit D-Bus integers; plain int literals would
    // be sent as 32-bit ones and change the call's signature.
    const QDBusMessage reply = callHelper("Apply", {limit, qint64(0), qint64(0), qint64(5)});
    return reply.arguments().value(0).toBool() ? helperPid() : 0;
}

qint64 BatteryHelperBus::helperPid() {
    // Asking for the pid does not start the helper, unlike a method call to its name.
    const QDBusReply<uint> pid = m_bus.connection().interface()->servicePid(BatteryHelperInfo::busName);
    return pid.isValid() ? pid.value() : 0;
}

void BatteryHelperBus::stopHelper() {
    // With no helper running the pid is 0, which stopProcess() ignores.
    stopProcess(helperPid());
}
