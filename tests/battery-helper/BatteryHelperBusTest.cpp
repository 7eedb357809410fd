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

const QString kBehaviours = "[auto] inhibit-charge force-discharge";
const QString kOurInhibitor = "sleep:idle:handle-lid-switch|Quinble|block";

// A real helper process, started by the private bus from its activation file.
class HelperOnBus : public testing::Test {
protected:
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
    const QDBusMessage reply = world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(reply.arguments().constFirst().toBool());
    EXPECT_GT(world.helperPid(), 0);
    EXPECT_EQ(behaviour(), "inhibit-charge");

    EXPECT_TRUE(world.callHelper("ClearAll").arguments().value(0).toBool());
    EXPECT_EQ(behaviour(), "auto");

    // Authorised by the caller's unique bus name, never by a process id.
    const QString caller = world.bus().connection().baseService();
    const QString check = "system-bus-name " + caller + " org.quinble.battery-helper.charging";
    EXPECT_EQ(world.authorisationChecks().join('\n').toStdString(), (check + '\n' + check).toStdString());
}

TEST_F(HelperOnBus, RefusedCallerChangesNothingButMayStillRead) {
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

    EXPECT_EQ(world.callHelper("BatteryTempCelsius").arguments().value(0).toLongLong(), 31);
    EXPECT_EQ(world.callHelper("HelperVersion").arguments().value(0).toString(), QUINBLE_VERSION);
}

TEST_F(HelperOnBus, RepeatedSleepRequestsHoldOneInhibitor) {
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(world.callHelper("SetDisableSleep", {true}).arguments().value(0).toBool()) << i;
    EXPECT_EQ(world.inhibitors(), QStringList{kOurInhibitor});

    EXPECT_TRUE(world.callHelper("SetDisableSleep", {false}).arguments().value(0).toBool());
    EXPECT_TRUE(world.inhibitors().isEmpty());
}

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
    QProcess helper;
    helper.setProgram(world.helperProgram());
    helper.setArguments(world.helperArguments());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.start();
    ASSERT_TRUE(helper.waitForStarted(5000));
    ASSERT_TRUE(world.bus().waitForName(BatteryHelperInfo::busName));

    ASSERT_TRUE(world.callHelper("Apply", {qint64(60), qint64(0), qint64(0), qint64(5)})
                    .arguments()
                    .value(0)
                    .toBool());
    world.callHelper("SetDisableSleep", {true});
    EXPECT_EQ(world.sysfs().read("BAT0", c.attribute), c.whileEnforcing);

    helper.terminate();
    ASSERT_TRUE(helper.waitForFinished(5000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_EQ(world.sysfs().read("BAT0", c.attribute), c.restored);
    EXPECT_TRUE(world.inhibitors().isEmpty());
}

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
    explicit FileWrites(const QString& path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Openings are watched too: the kernel merges identical events in a row, writes included.
        ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE_WRITE);
    }
    ~FileWrites() { ::close(m_fd); }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    int count() {
        alignas(inotify_event) char buffer[4096];
        ssize_t size = 0;
        while ((size = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (const char* at = buffer; at < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                m_count += (event->mask & IN_CLOSE_WRITE) ? 1 : 0;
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

    FileWrites writes(world.sysfs().folder("BAT0") + "/charge_behaviour");
    switch (GetParam().ending) {
    case Ending::clearAll:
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
    ASSERT_TRUE(world.installHelper({"--idle-time", "1"}));
    for (const auto& [method, arguments] : c.calls) {
        const QDBusMessage reply = world.callHelper(method, arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    const qint64 pid = world.helperPid();
    ASSERT_GT(pid, 0);

    if (c.stays) {
        QThread::sleep(3);
        EXPECT_TRUE(isRunning(pid));
        EXPECT_EQ(world.helperPid(), pid);
        EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), c.battery);
        return;
    }
    ASSERT_TRUE(eventually([&] { return !isRunning(pid); }, std::chrono::seconds(10)));
    EXPECT_EQ(world.helperPid(), 0);
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), c.battery);
    EXPECT_EQ(world.callHelper("HelperVersion").arguments().value(0).toString(), QUINBLE_VERSION);
    EXPECT_GT(world.helperPid(), 0) << "the next request starts a new helper";
}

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
