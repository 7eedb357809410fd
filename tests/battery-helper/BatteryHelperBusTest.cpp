/*
 * Runs the real battery helper on a private bus against made-up battery files, and checks what it
 * writes there, what it answers and when it ends. A BatteryHelperBus is set up with supplies
 * first, then started, then told how the helper is launched; the first request starts the process
 * unless a test starts it directly. The tests then read the battery's attributes, the sleep
 * inhibitors and the helper's pid. Tables cover the ways a limit can end: by request, by signal,
 * by loss of the bus, or by a kill that leaves the cleanup to a later run.
 */
#include "support/BatteryHelperBus.h"
#include "shared/BatteryHelperInfo.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"

#include <QDBusError>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The brackets mark the behaviour in force. A write replaces the whole text with one bare word, so
// finding this string again proves that nobody wrote, not even "auto".
const QString kBehaviours = "[auto] inhibit-charge force-discharge";
const QString kOurInhibitor = "sleep:idle:handle-lid-switch|Quinble|block";

// A real helper process, started by the private bus from its activation file.
class HelperOnBus : public testing::Test {
protected:
    // Supplies come first, so the battery is there before any helper can look for it. No request
    // is made here, so a test may still install the helper again with other arguments before its
    // first call.
    void SetUp() override {
        world.sysfs().addSupply("AC", {{"type", "Mains"}, {"online", "1"}});
        world.sysfs().addSupply("BAT0", {{"type", "Battery"},
                                         {"capacity", "80"},
                                         {"temp", "312"},
                                         {"charge_behaviour", kBehaviours},
                                         {"charge_control_end_threshold", "100"}});
        ASSERT_TRUE(world.start());
        ASSERT_TRUE(world.installHelper());
    }

    QString behaviour() { return world.sysfs().read("BAT0", "charge_behaviour"); }

    BatteryHelperBus world;
};

TEST_F(HelperOnBus, ActivationAndApplyWriteTheBattery) {
    // The limit of 60 lies below the charge of 80, so charging has to be paused at once.
    const QDBusMessage reply = world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)});
    // This has to stop the test on an error reply, because constFirst below needs an argument to
    // be there.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(reply.arguments().constFirst().toBool());
    EXPECT_GT(world.helperPid(), 0);
    EXPECT_EQ(behaviour(), "inhibit-charge");

    EXPECT_TRUE(world.callHelper("ClearAll").arguments().value(0).toBool());
    EXPECT_EQ(behaviour(), "auto");

    // Authorised by the caller's unique bus name, never by a process id.
    const QString caller = world.bus().connection().baseService();
    const QString check = "system-bus-name " + caller + " org.quinble.battery-helper.charging";
    // Apply and ClearAll each asked once, hence the same line twice; the whole list is compared,
    // so a further check would fail as well.
    EXPECT_EQ(world.authorisationChecks().join('\n').toStdString(), (check + '\n' + check).toStdString());
}

TEST_F(HelperOnBus, RefusedCallerChangesNothingButMayStillRead) {
    // With no action allowed, each request that would change something must be turned down, while
    // the two reads at the end still answer.
    world.allow({});
    for (const auto& [method, arguments] :
         QList<std::pair<QString, QList<QVariant>>>{{"Apply", {qint64(60), qint64(40), qint64(0), qint64(5)}},
                                                    {"ClearAll", {}},
                                                    {"SetDisableSleep", {true}}}) {
        const QDBusMessage reply = world.callHelper(method, arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << method.toStdString();
        EXPECT_EQ(reply.errorName(), QDBusError::errorString(QDBusError::AccessDenied))
            << method.toStdString();
    }
    EXPECT_EQ(behaviour(), kBehaviours);
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "100");
    EXPECT_TRUE(world.inhibitors().isEmpty());

    // The kernel gives the temperature in tenths of a degree, so 312 is 31.2 and comes back as the
    // whole number 31.
    EXPECT_EQ(world.callHelper("BatteryTempCelsius").arguments().value(0).toLongLong(), 31);
    EXPECT_EQ(world.callHelper("HelperVersion").arguments().value(0).toString(), QUINBLE_VERSION);
}

TEST_F(HelperOnBus, RepeatedSleepRequestsHoldOneInhibitor) {
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(world.callHelper("SetDisableSleep", {true}).arguments().value(0).toBool()) << i;
    // Ten requests leave a single entry, and one request with false removes it below: the requests
    // are not counted against each other.
    EXPECT_EQ(world.inhibitors(), QStringList{kOurInhibitor});

    EXPECT_TRUE(world.callHelper("SetDisableSleep", {false}).arguments().value(0).toBool());
    EXPECT_TRUE(world.inhibitors().isEmpty());
}

// One kind of battery with the attribute the helper steers it by, and the value expected there
// while the limit holds and after the helper has gone.
struct TerminationCase {
    const char* name;
    QMap<QString, QString> battery;
    const char* attribute;
    const char* whileEnforcing;
    const char* restored;
};

class HelperTermination : public testing::TestWithParam<TerminationCase> {};

// Started directly, so the test sees its exit status.
TEST_P(HelperTermination, SigtermRestoresNormalChargingAndSleepThenExitsZero) {
    const TerminationCase& c = GetParam();
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0", c.battery);
    ASSERT_TRUE(world.start());
    // Declared after the world, so if an assertion leaves the test early, the process is killed
    // before its bus is taken down.
    QProcess helper;
    helper.setProgram(world.helperProgram());
    helper.setArguments(world.helperArguments());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.start();
    ASSERT_TRUE(helper.waitForStarted(5000));
    // A started process has not necessarily claimed its bus name yet, and a call made before that
    // would not reach it.
    ASSERT_TRUE(world.bus().waitForName(BatteryHelperInfo::busName));

    ASSERT_TRUE(world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)})
                    .arguments()
                    .value(0)
                    .toBool());
    world.callHelper("SetDisableSleep", {true});
    EXPECT_EQ(world.sysfs().read("BAT0", c.attribute), c.whileEnforcing);

    helper.terminate();
    ASSERT_TRUE(helper.waitForFinished(5000));
    // A process killed by the signal itself would count as crashed, so a normal exit shows that
    // the helper caught SIGTERM and finished its cleanup.
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_EQ(world.sysfs().read("BAT0", c.attribute), c.restored);
    EXPECT_TRUE(world.inhibitors().isEmpty());
}

// A battery with a charge behaviour is paused, as 80 is above the limit of 60. One with only an
// end threshold gets the limit itself, 60, and is given back 100.
INSTANTIATE_TEST_SUITE_P(
    Table, HelperTermination,
    testing::Values(
        TerminationCase{"PolicyBattery",
                        {{"type", "Battery"}, {"capacity", "80"}, {"charge_behaviour", kBehaviours}},
                        "charge_behaviour",
                        "inhibit-charge",
                        "auto"},
        TerminationCase{"ThresholdBattery",
                        {{"type", "Battery"}, {"capacity", "80"}, {"charge_control_end_threshold", "100"}},
                        "charge_control_end_threshold",
                        "60",
                        "100"}),
    [](const testing::TestParamInfo<TerminationCase>& info) { return std::string(info.param.name); });

// Counts the writes of one file from now on: each opening for writing that was closed again.
class FileWrites {
public:
    // The descriptor does not block, so count() can read until the queue is empty and then return
    // instead of waiting for a further write.
    explicit FileWrites(const QString& path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Openings are watched too: the kernel merges identical events in a row, writes included.
        ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE_WRITE);
    }
    ~FileWrites() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    // Takes what has queued up since the last call and adds it to a running total. It does not
    // wait, so call it only once the writes of interest are known to be finished.
    int count() {
        // The events are read in place through a pointer, so the buffer needs the alignment of
        // their type.
        alignas(inotify_event) char buffer[4096];
        ssize_t size = 0;
        while ((size = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (const char* at = buffer; at < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The openings only keep two writes in a row from merging; counting them too would
                // give 2 for a single write.
                m_count += (event->mask & IN_CLOSE_WRITE) ? 1 : 0;
                // Events differ in size: a fixed header is followed by len bytes of name, and both
                // have to be skipped to reach the next one.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }

private:
    int m_fd;
    int m_count = 0;
};

enum class Ending { clearAll, sigterm, busEnds };

struct EndingCase {
    const char* name;
    Ending ending;
};

class LimitEnding : public testing::TestWithParam<EndingCase> {};

// However a held limit ends (the user clears it, the helper is stopped, or the bus it served goes),
// the battery goes straight back to normal charging with one write; a helper that can no longer be
// reached gives the limit back itself and ends.
TEST_P(LimitEnding, LeavesNormalChargingWrittenOnce) {
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0",
                            {{"type", "Battery"}, {"capacity", "80"}, {"charge_behaviour", kBehaviours}});
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper());
    const qint64 pid = world.holdLimit(60);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "inhibit-charge");

    // The watch begins only once the limit is in force; any earlier, and the write that paused
    // charging would be counted with the one that ends it.
    FileWrites writes(world.sysfs().folder("BAT0") + "/charge_behaviour");
    switch (GetParam().ending) {
    case Ending::clearAll:
        // The reply comes after the write, so the file can be read straight away. The other two
        // endings have no reply to wait for and watch for the end of the process instead.
        EXPECT_TRUE(world.callHelper("ClearAll").arguments().value(0).toBool());
        break;
    case Ending::sigterm:
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        EXPECT_TRUE(eventually([&] { return !isRunning(pid); }, std::chrono::seconds(10)));
        break;
    case Ending::busEnds:
        world.bus().stop();
        EXPECT_TRUE(eventually([&] { return !isRunning(pid); }, std::chrono::seconds(10)))
            << "a helper nobody can reach must not keep the limit";
        break;
    }
    // The final value alone would not show a detour, which is why the number of writes is checked
    // as well.
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "auto");
    EXPECT_EQ(writes.count(), 1) << "no passing through inhibit-charge on the way back";
}

INSTANTIATE_TEST_SUITE_P(Table, LimitEnding,
                         testing::Values(EndingCase{"ClearAll", Ending::clearAll},
                                         EndingCase{"Sigterm", Ending::sigterm},
                                         EndingCase{"BusEnds", Ending::busEnds}),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });

using Calls = QList<std::pair<QString, QList<QVariant>>>;

// The requests to make, whether the helper is still there afterwards, and what the battery's file
// then holds.
struct IdleCase {
    const char* name;
    Calls calls;
    bool stays;
    // The battery's charge behaviour afterwards: ending idle writes nothing.
    QString battery;
};

class HelperIdle : public testing::TestWithParam<IdleCase> {};

// Started by a request, the helper ends on its own once it has held nothing for its idle time, and the
// bus starts a new one for the next request; a helper that holds something stays to keep it.
TEST_P(HelperIdle, EndsOnlyWhenItHoldsNothing) {
    const IdleCase& c = GetParam();
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0",
                            {{"type", "Battery"}, {"capacity", "80"}, {"charge_behaviour", kBehaviours}});
    ASSERT_TRUE(world.start());
    // A short idle time, so that the test can see the helper end within its own waits.
    ASSERT_TRUE(world.installHelper({"--idle-time", "1"}));
    for (const auto& [method, arguments] : c.calls) {
        const QDBusMessage reply = world.callHelper(method, arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    // Taken right after the last request, to follow this one process; a later lookup could find a
    // successor or none.
    const qint64 pid = world.helperPid();
    ASSERT_GT(pid, 0);

    if (c.stays) {
        // Nothing announces that a process did not end, so this is a fixed wait, which has to
        // outlast the idle time.
        QThread::sleep(3);
        EXPECT_TRUE(isRunning(pid));
        // The same pid rules out a helper that ended and was replaced in the meantime.
        EXPECT_EQ(world.helperPid(), pid);
        EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), c.battery);
        return;
    }
    ASSERT_TRUE(eventually([&] { return !isRunning(pid); }, std::chrono::seconds(10)));
    // Looking up the pid does not start a helper, so 0 means that nobody serves the name; the
    // request that follows is what starts one.
    EXPECT_EQ(world.helperPid(), 0);
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), c.battery);
    EXPECT_EQ(world.callHelper("HelperVersion").arguments().value(0).toString(), QUINBLE_VERSION);
    EXPECT_GT(world.helperPid(), 0) << "the next request starts a new helper";
}

// Reading and blocking sleep leave the battery's file as it was. Taking a limit away leaves
// "auto", written by ClearAll and not by the idle ending. Only a limit or a sleep block still in
// force keeps the helper alive.
INSTANTIATE_TEST_SUITE_P(
    Table, HelperIdle,
    testing::Values(IdleCase{"Version", {{"HelperVersion", {}}}, false, kBehaviours},
                    IdleCase{"Temperature", {{"BatteryTempCelsius", {}}}, false, kBehaviours},
                    IdleCase{"LimitTakenAway",
                             {{"Apply", {qint64(60), qint64(0), qint64(0), qint64(5)}}, {"ClearAll", {}}},
                             false,
                             "auto"},
                    IdleCase{"SleepGivenBack",
                             {{"SetDisableSleep", {true}}, {"SetDisableSleep", {false}}},
                             false,
                             kBehaviours},
                    IdleCase{"ChargeLimit",
                             {{"Apply", {qint64(60), qint64(0), qint64(0), qint64(5)}}},
                             true,
                             "inhibit-charge"},
                    IdleCase{"SleepBlock", {{"SetDisableSleep", {true}}}, true, kBehaviours}),
    [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// What follows the kill: a request that only reads, the unit's stop command, or a request that
// takes hold of the battery again.
enum class Next { versionRequest, unitStopCommand, newRequest };

// The request in apply forces the attribute to the value in forced before the kill;
// Next::newRequest sends the same request once more.
struct KilledCase {
    const char* name;
    QMap<QString, QString> battery;
    QList<QVariant> apply;
    const char* attribute;
    const char* forced;
    Next next;
    // The attribute once what comes next has run.
    const char* after;
};

// The service manager's stop command from the unit as built, for the built helper in this world:
// the command systemd runs however the helper ended.
QStringList unitStopCommand(const BatteryHelperBus& world) {
    QFile unit(QStringLiteral(QUINBLE_BINARY_DIR "/packaging/quinble-battery-helper.service"));
    if (!unit.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(unit.readAll()).split('\n')) {
        if (!line.startsWith("ExecStopPost="))
            continue;
        QStringList command = line.mid(int(qstrlen("ExecStopPost="))).split(' ', Qt::SkipEmptyParts);
        // An empty result stands for a missing unit, a missing line or a line that runs some other
        // program; the caller's assertion stops on it.
        if (command.isEmpty() || !command.constFirst().endsWith("/quinble-battery-helper"))
            return {};
        // The installed path gives way to the built program, and the world's arguments go after
        // the unit's own, so the options under test remain those of the unit.
        command[0] = world.helperProgram();
        return command + world.helperArguments();
    }
    return {};
}

class KilledHelper : public testing::TestWithParam<KilledCase> {};

// SIGKILL leaves the helper no chance to give charging back: the next helper to start, or the unit's
// stop command, does it, unless a live request holds the battery again.
TEST_P(KilledHelper, LeavesNothingForcedOnceTheNextOneStartsOrTheUnitStops) {
    const KilledCase& c = GetParam();
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0", c.battery);
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper({"--idle-time", "1"}));
    const QDBusMessage applied = world.callHelper("Apply", c.apply);
    ASSERT_TRUE(applied.arguments().value(0).toBool()) << applied.errorMessage().toStdString();
    ASSERT_EQ(world.sysfs().read("BAT0", c.attribute), c.forced);
    const qint64 pid = world.helperPid();
    ASSERT_GT(pid, 0);

    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Both have to hold: while the bus still shows an owner for the name, the next request could
    // go to the dead process instead of starting a new one.
    ASSERT_TRUE(
        eventually([&] { return !isRunning(pid) && world.helperPid() == 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(world.sysfs().read("BAT0", c.attribute), c.forced) << "nobody gave it back yet";
    // The write left a bare word in this plain file, where the kernel would show the list with the
    // choice in brackets. The list is put back with the forced behaviour chosen, for the next
    // helper to read.
    if (QString(c.attribute) == "charge_behaviour")
        world.sysfs().listBehaviour("BAT0", c.forced);

    switch (c.next) {
    case Next::versionRequest:
        EXPECT_EQ(world.callHelper("HelperVersion").arguments().value(0).toString(), QUINBLE_VERSION);
        break;
    case Next::unitStopCommand: {
        const QStringList command = unitStopCommand(world);
        ASSERT_FALSE(command.isEmpty()) << "the unit has a stop command for the helper";
        // The command has to succeed in both situations systemd can run it in: with charging still
        // forced, and with nothing left to give back.
        for (int run = 1; run <= 2; ++run) {
            QProcess restore;
            restore.start(command.constFirst(), command.mid(1));
            ASSERT_TRUE(restore.waitForFinished(60000)); // only against a hang
            EXPECT_EQ(restore.exitCode(), 0) << "run " << run << " (the second has nothing to do)";
        }
        EXPECT_EQ(world.helperPid(), 0) << "the stop command serves nothing";
        break;
    }
    case Next::newRequest:
        ASSERT_TRUE(world.callHelper("Apply", c.apply).arguments().value(0).toBool());
        break;
    }
    EXPECT_EQ(world.sysfs().read("BAT0", c.attribute), c.after);
    if (c.next == Next::versionRequest) {
        // The helper that answered holds nothing and ends; what it gave back stays given back.
        const qint64 next = world.helperPid();
        // A pid of 0 means the helper had already ended before it was looked up, which is just as
        // good.
        EXPECT_TRUE(eventually([&] { return next == 0 || !isRunning(next); }, std::chrono::seconds(10)));
        EXPECT_EQ(world.sysfs().read("BAT0", c.attribute), c.after);
    }
}

const QMap<QString, QString> kPolicyBattery{
    {"type", "Battery"}, {"capacity", "85"}, {"charge_behaviour", kBehaviours}};
const QMap<QString, QString> kThresholdBattery{
    {"type", "Battery"}, {"capacity", "85"}, {"charge_control_end_threshold", "100"}};
// With the battery at 85, a limit of 100 pauses nothing, but the second value asks for a discharge
// down to 70, so the helper forces one.
const QList<QVariant> kDischargeTo70{qint64(100), qint64(70), qint64(0), qint64(5)};
// Here 85 is above the limit of 80 and no discharge is asked for, so charging is only paused, or
// the threshold is set to 80.
const QList<QVariant> kLimit80{qint64(80), qint64(0), qint64(0), qint64(5)};

INSTANTIATE_TEST_SUITE_P(
    Table, KilledHelper,
    testing::Values(KilledCase{"DischargeThenVersion", kPolicyBattery, kDischargeTo70, "charge_behaviour",
                               "force-discharge", Next::versionRequest, "auto"},
                    KilledCase{"PauseThenVersion", kPolicyBattery, kLimit80, "charge_behaviour",
                               "inhibit-charge", Next::versionRequest, "auto"},
                    KilledCase{"ThresholdThenVersion", kThresholdBattery, kLimit80,
                               "charge_control_end_threshold", "80", Next::versionRequest, "100"},
                    KilledCase{"DischargeThenUnitStop", kPolicyBattery, kDischargeTo70, "charge_behaviour",
                               "force-discharge", Next::unitStopCommand, "auto"},
                    KilledCase{"PauseThenUnitStop", kPolicyBattery, kLimit80, "charge_behaviour",
                               "inhibit-charge", Next::unitStopCommand, "auto"},
                    // A request that starts the next helper holds the battery again.
                    KilledCase{"PauseThenNewRequest", kPolicyBattery, kLimit80, "charge_behaviour",
                               "inhibit-charge", Next::newRequest, "inhibit-charge"}),
    [](const testing::TestParamInfo<KilledCase>& info) { return std::string(info.param.name); });

// A polkitd that does not answer is not a refusal: the caller hears that nobody answered, nothing
// changes, and the same request goes through once polkit answers again.
TEST_F(HelperOnBus, UnansweredPolkitIsSaidAsSuchNotAsARefusal) {
    // Replaces the installation made by SetUp, which works because no request has started a helper
    // yet. The short time keeps the stalled call below from holding up the test.
    ASSERT_TRUE(world.installHelper({"--authorisation-time", "1"}));
    ASSERT_TRUE(world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)})
                    .arguments()
                    .value(0)
                    .toBool());
    ASSERT_EQ(behaviour(), "inhibit-charge");

    ASSERT_TRUE(world.stallPolkit(true));
    const QDBusMessage stalled = world.callHelper("ClearAll");
    // Polkit is released before the reply is judged, so the requests further down get an answer
    // again.
    ASSERT_TRUE(world.stallPolkit(false));
    EXPECT_EQ(stalled.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(stalled.errorName(), BatteryHelperInfo::authorityUnansweredError);
    EXPECT_EQ(behaviour(), "inhibit-charge");

    // The same request with a polkit that answers no: the error has a different name, so a caller
    // can tell a refusal from silence, and the limit stays in both cases.
    world.allow({});
    const QDBusMessage refused = world.callHelper("ClearAll");
    EXPECT_EQ(refused.errorName(), QDBusError::errorString(QDBusError::AccessDenied));
    EXPECT_EQ(behaviour(), "inhibit-charge");

    world.allow({BatteryHelperInfo::chargingAction});
    EXPECT_TRUE(world.callHelper("ClearAll").arguments().value(0).toBool());
    EXPECT_EQ(behaviour(), "auto");
}

// Open to every caller, and tells each only about itself: whether a configuration its own user asked
// for is enforced, never whose one is.
TEST_F(HelperOnBus, ChargeStateTellsACallerOnlyAboutItself) {
    ASSERT_TRUE(world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)})
                    .arguments()
                    .value(0)
                    .toBool());
    // With every permission withdrawn, the answer below shows that ChargeState needs none.
    world.allow({});
    QDBusMessage state = world.callHelper("ChargeState");
    ASSERT_EQ(state.type(), QDBusMessage::ReplyMessage) << state.errorMessage().toStdString();
    // The whole argument list is compared, so an additional value such as a uid would fail the
    // test.
    EXPECT_EQ(state.arguments(), QList<QVariant>{true}) << "held for this user, and no uid told";

    world.allow({BatteryHelperInfo::chargingAction});
    ASSERT_TRUE(world.callHelper("ClearAll").arguments().value(0).toBool());
    state = world.callHelper("ChargeState");
    EXPECT_EQ(state.arguments(), QList<QVariant>{false});
}

// On its way back to normal charging from a discharge that followed a pause, the battery does not
// pause again: one write, straight to auto.
TEST_F(HelperOnBus, ClearAllAfterAPauseThenADischargeWritesOnlyAuto) {
    ASSERT_TRUE(world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)})
                    .arguments()
                    .value(0)
                    .toBool());
    ASSERT_EQ(behaviour(), "inhibit-charge");
    // The battery is at 80, above the discharge target of 70, so the pause gives way to a
    // discharge. A helper that undid only this last step would fall back to the pause.
    ASSERT_TRUE(world.callHelper("Apply", {qint64(60), qint64(70), qint64(0), qint64(5)})
                    .arguments()
                    .value(0)
                    .toBool());
    ASSERT_EQ(behaviour(), "force-discharge");

    FileWrites writes(world.sysfs().folder("BAT0") + "/charge_behaviour");
    EXPECT_TRUE(world.callHelper("ClearAll").arguments().value(0).toBool());
    EXPECT_EQ(behaviour(), "auto");
    EXPECT_EQ(writes.count(), 1) << "no inhibit-charge on the way";
}

struct WriteCase {
    const char* name;
    bool refused;
};

class BatteryWrites : public testing::TestWithParam<WriteCase> {};

// Firmware that refuses the charge behaviour (here: a file even root cannot write): Apply answers
// false, nothing is held (no note, ChargeState says so), and the helper ends on its own; the battery
// still charges as before. A battery that takes the write is held.
TEST_P(BatteryWrites, ApplyAnswersWhatTheBatteryTook) {
    const bool refused = GetParam().refused;
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0",
                            {{"type", "Battery"}, {"capacity", "85"}, {"charge_behaviour", kBehaviours}});
    if (refused) {
        // Refused before the helper exists, so that its very first write fails.
        ASSERT_TRUE(world.sysfs().refuseWrites("BAT0", "charge_behaviour"));
    }
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper({"--idle-time", "2"}));

    const QDBusMessage reply = world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)});
    // A battery that does not take the write is an ordinary reply with false, not a bus error;
    // errors are left to requests that were not carried out at all.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toBool(), !refused);
    const qint64 pid = world.helperPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(world.callHelper("ChargeState").arguments().value(0).toBool(), !refused);
    // The note in the runtime folder has to agree with ChargeState: it exists only while a limit
    // is really held.
    EXPECT_EQ(QFile::exists(world.runtimeDir() + "/charge-held"), !refused);
    // After a refused write the original list is still there, brackets included, so not even part
    // of a write got through.
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), refused ? kBehaviours : "inhibit-charge");
    if (!refused)
        return; // held: the helper stays, as HelperIdle shows
    EXPECT_TRUE(eventually([&] { return !isRunning(pid); }, std::chrono::seconds(60)))
        << "nothing to hold: the helper ends";
    EXPECT_EQ(world.helperPid(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BatteryWrites,
                         testing::Values(WriteCase{"Refused", true}, WriteCase{"Taken", false}),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.name);
                         });

// A battery gone when asked (re-enumerated, hot-swapped) holds nothing; once it is back, the next
// request reaches it, a clear included.
TEST(HelperWithoutBattery, HoldsNothingAndFindsTheBatteryWhenItComesBack) {
    // No supply is added before the start, so the helper finds no battery at its first request.
    BatteryHelperBus world;
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper());
    EXPECT_FALSE(world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)})
                     .arguments()
                     .value(0)
                     .toBool());
    // Kept to show at the end that one and the same process went from having no battery to finding
    // it, without a restart.
    const qint64 pid = world.helperPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(world.callHelper("ChargeState").arguments().value(0).toBool(), false);
    EXPECT_FALSE(QFile::exists(world.runtimeDir() + "/charge-held"));

    // Back, as a helper that ended without giving it back left it.
    world.sysfs().addSupply("BAT1", {{"type", "Battery"}, {"capacity", "85"}});
    world.sysfs().listBehaviour("BAT1", "inhibit-charge");
    // This helper holds nothing itself, yet a clear must still look for the battery and undo the
    // pause it finds there.
    EXPECT_TRUE(world.callHelper("ClearAll").arguments().value(0).toBool());
    EXPECT_EQ(world.sysfs().read("BAT1", "charge_behaviour"), "auto");
    EXPECT_TRUE(world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)})
                    .arguments()
                    .value(0)
                    .toBool());
    // The charge of 85 is above the limit of 60, so the request that failed without a battery now
    // pauses charging.
    EXPECT_EQ(world.sysfs().read("BAT1", "charge_behaviour"), "inhibit-charge");
    EXPECT_EQ(world.helperPid(), pid) << "the same helper found it";
}

} // namespace
