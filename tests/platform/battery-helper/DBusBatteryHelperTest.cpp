/*
 * Drives the battery helper's D-Bus client against a real helper process on a private bus, with a
 * made-up sysfs battery and control over what the bus and the authorisation allow. A test usually
 * installs the helper, creates the client, waits for its status and then sends requests. Results
 * are read from three sides: the client's log and callbacks, the battery's files, and the helper
 * process itself. Answers arrive through the event loop, so the tests must keep it turning while
 * they wait.
 */
#include "platform/battery-helper/DBusBatteryHelper.h"
#include "shared/BatteryHelperInfo.h"
#include "support/BatteryHelperBus.h"

#include <QProcess>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

// The kernel's format: all choices, with the active one in brackets. A write replaces the whole
// text here, so reading back "auto" proves that something was written, while reading this string
// proves that nothing was.
const QString kBehaviours = "[auto] inhibit-charge force-discharge";

std::string joined(const QStringList& lines) {
    return lines.join('\n').toStdString();
}

// The application's client against the real helper, activated on a private bus.
class ClientOnBus : public testing::Test {
protected:
    explicit ClientOnBus(PrivateBus::Policy policy = PrivateBus::Policy::open)
        : world(policy) {}

    // Sets up the battery and the bus but no helper. Each test decides on that itself, because the
    // client's status depends on it.
    void SetUp() override {
        world.sysfs().addSupply("BAT0",
                                {{"type", "Battery"}, {"capacity", "80"}, {"charge_behaviour", kBehaviours}});
        ASSERT_TRUE(world.start());
    }

    // The client learns the helper's status as it is created; this waits until it has.
    void makeClient(BatteryHelper::Status expected) {
        helper = std::make_unique<DBusBatteryHelper>(world.bus().connection(),
                                                     [this](const QString& line) { log << line; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return helper->status() == expected; }, 10000));
        // An absent helper is also reported with one log line. Waiting for it here means that
        // later counts start from a log that already holds 1.
        if (expected == BatteryHelper::Status::notFound) {
            ASSERT_TRUE(waitForLog(1));
        }
    }

    // Waits until the log holds `count` lines.
    bool waitForLog(int count) {
        return QTest::qWaitFor([&] { return log.size() >= count; }, 10000);
    }

    BatteryHelperBus world;
    QStringList log;
    // Declared last so that it is destroyed first: the client writes to the log through a captured
    // pointer and uses the bus connection of the world.
    std::unique_ptr<DBusBatteryHelper> helper;
};

TEST_F(ClientOnBus, AppliesClearsAndSetsSleepThroughTheHelper) {
    ASSERT_TRUE(world.installHelper());
    makeClient(BatteryHelper::Status::enabled);
    EXPECT_TRUE(helper->registerHelper());

    // The battery is at 80, above the limit of 60, so the helper has to write inhibit-charge at
    // once.
    helper->apply(60, 0, 0, 5);
    ASSERT_TRUE(waitForLog(1));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "inhibit-charge");

    helper->clearAll();
    ASSERT_TRUE(waitForLog(2));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "auto");

    std::vector<bool> answers;
    helper->setDisableSleep(true, [&](bool confirmed) { answers.push_back(confirmed); });
    EXPECT_TRUE(answers.empty()) << "the answer comes on a later turn of the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 10000));
    // Leaves time for a second, unwanted answer; the vector would then hold two entries and the
    // comparison fail.
    QTest::qWait(50);
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(world.inhibitors().size(), 1);

    // An empty callback is accepted. With no answer to wait for, the fourth log line shows that
    // the request is done.
    helper->setDisableSleep(false, {});
    ASSERT_TRUE(waitForLog(4));
    EXPECT_TRUE(world.inhibitors().isEmpty());
    EXPECT_EQ(joined(log), "apply(limit:60 dischargeTo:0 heat:0 band:5) -> true\n"
                           "clearAll -> true\n"
                           "setDisableSleep(true) -> true\n"
                           "setDisableSleep(false) -> true");
}

TEST_F(ClientOnBus, RefusalReachesTheErrorPathOnce) {
    ASSERT_TRUE(world.installHelper());
    makeClient(BatteryHelper::Status::enabled);
    // An empty list permits no action, so the helper is there and enabled but turns the request
    // down.
    world.allow({});
    int calls = 0;
    bool answer = true;
    helper->setDisableSleep(true, [&](bool confirmed) {
        ++calls;
        answer = confirmed;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(answer);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.constFirst().startsWith("D-Bus error: ")) << log.constFirst().toStdString();
    EXPECT_TRUE(world.inhibitors().isEmpty());
}

TEST_F(ClientOnBus, AnswerOutlivingTheClientStillCompletesWithoutLogging) {
    ASSERT_TRUE(world.installHelper());
    makeClient(BatteryHelper::Status::enabled);
    std::vector<bool> answers;
    helper->setDisableSleep(true, [&](bool confirmed) { answers.push_back(confirmed); });
    // The client goes while its request is still under way. The callback only touches a local of
    // this test, so it can run afterwards, but the log belongs to the client's reporting and must
    // stay empty.
    helper.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 10000));
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(ClientOnBus, AbsentHelperIsNotFoundAndEveryRequestFails) {
    makeClient(BatteryHelper::Status::notFound);
    const QString why = "org.quinble.BatteryHelper is not available: the system bus cannot start it";
    EXPECT_EQ(joined(log), why.toStdString());

    helper->clearAll();
    // There is no event to wait for when nothing should happen, so a fixed pause gives a stray
    // line the chance to appear.
    QTest::qWait(100);
    EXPECT_EQ(log.size(), 1) << "clear-all without a helper sends and logs nothing";

    int calls = 0;
    bool answer = true;
    helper->setDisableSleep(true, [&](bool confirmed) {
        ++calls;
        answer = confirmed;
    });
    // Checked without turning the event loop: the callback has already run inside the call, unlike
    // a request that really goes to the helper.
    EXPECT_EQ(calls, 1) << "a failed registration answers at once";
    EXPECT_FALSE(answer);

    helper->apply(80, 0, 0, 5);
    ASSERT_TRUE(waitForLog(2));
    QTest::qWait(100);
    // The same reason is not logged again.
    EXPECT_EQ(joined(log),
              (QStringList{why, "D-Bus error: The name org.quinble.BatteryHelper was not provided "
                                "by any .service files"})
                  .join('\n')
                  .toStdString());
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), kBehaviours);
}

// The bus the helper meets on a real system: a system-type bus that denies by default.
class ClientOnSystemBus : public ClientOnBus {
protected:
    ClientOnSystemBus()
        : ClientOnBus(PrivateBus::Policy::systemDefaultDeny) {}
};

// The bus could start the helper, so the status says enabled; without the policy file the helper
// cannot serve, and each request fails on its own until the policy is there.
TEST_F(ClientOnSystemBus, AHelperThePolicyDoesNotAllowFailsEachRequestUntilThePolicyIsInstalled) {
    ASSERT_TRUE(world.installHelper());
    makeClient(BatteryHelper::Status::enabled);
    helper->apply(60, 0, 0, 5);
    ASSERT_TRUE(waitForLog(1));
    EXPECT_TRUE(log[0].startsWith("D-Bus error: ")) << joined(log);
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), kBehaviours);

    // The client is not created again; its next request alone has to get through once the policy
    // is in place.
    ASSERT_TRUE(world.installPolicy());
    helper->apply(60, 0, 0, 5);
    ASSERT_TRUE(waitForLog(2)) << joined(log);
    EXPECT_EQ(log[1], "apply(limit:60 dischargeTo:0 heat:0 band:5) -> true");
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "inhibit-charge");
}

// The same refusal, again and again, is logged once; an answer in between, or another error, is
// logged as it comes.
TEST_F(ClientOnBus, ARefusalLoggedOnceUntilTheAnswerChanges) {
    ASSERT_TRUE(world.installHelper());
    makeClient(BatteryHelper::Status::enabled);
    world.allow({});
    // Three rounds of two requests make six refusals, of which one line may remain in the log.
    for (int i = 0; i < 3; ++i) {
        helper->clearAll();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return helper->charge() == BatteryHelper::Charge::notApplied; }, 10000));
        helper->apply(60, 0, 0, 5);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return helper->charge() == BatteryHelper::Charge::notApplied; }, 10000));
    }
    EXPECT_EQ(log.size(), 1) << joined(log);
    EXPECT_TRUE(log.value(0).startsWith("D-Bus error: ")) << joined(log);

    // Permits charging only. The log then grows to three lines: the first refusal, the successful
    // apply, and the refusal of clearAll, which equals the first.
    world.allow({BatteryHelperInfo::chargingAction});
    helper->apply(60, 0, 0, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->charge() == BatteryHelper::Charge::applied; }, 10000));
    world.allow({});
    helper->clearAll();
    ASSERT_TRUE(waitForLog(3));
    EXPECT_EQ(log[1], "apply(limit:60 dischargeTo:0 heat:0 band:5) -> true");
    EXPECT_EQ(log[2], log[0]) << "refused again after an answer";
}

// A battery that took the limit and refuses a later enforcement run: the helper gives up holding it,
// and the client that asked learns it is not applied any more, while the helper still runs (it holds
// a sleep block here).
TEST_F(ClientOnBus, ALimitTheBatteryRefusesLaterIsNotAppliedAnyMore) {
    // Set before the limit is applied: at 50 the battery is below 80, so the helper can accept the
    // limit without writing to the battery.
    world.sysfs().write("BAT0", "capacity", "50");
    ASSERT_TRUE(world.installHelper());
    makeClient(BatteryHelper::Status::enabled);
    helper->apply(80, 0, 0, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->charge() == BatteryHelper::Charge::applied; }, 10000));
    ASSERT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), kBehaviours) << "charging below the limit";
    ASSERT_TRUE(world.callHelper("SetDisableSleep", {true}).arguments().value(0).toBool());
    const qint64 pid = world.helperPid();

    // At 82 the limit of 80 is passed, so the next run has to stop the charging, and that is the
    // write which fails. The wait of 90 seconds leaves room for three runs.
    world.sysfs().write("BAT0", "capacity", "82");
    ASSERT_TRUE(world.sysfs().refuseWrites("BAT0", "charge_behaviour"));
    // The next enforcement run comes within its 30 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return helper->charge() == BatteryHelper::Charge::notApplied; }, 90000))
        << joined(log);
    EXPECT_EQ(helper->failure(), BatteryHelper::Failure::other);
    EXPECT_EQ(world.helperPid(), pid) << "learned from the helper, not from its end";
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), kBehaviours);
    // Asked of the helper directly, to show that it dropped the limit itself and the client is not
    // merely guessing.
    EXPECT_EQ(world.callHelper("ChargeState").arguments().value(0).toBool(), false);
}

// One way the bus can look to a new client: whether it could start the helper, and whether a
// helper already runs. The name becomes the end of the test's name, so it may hold letters, digits
// and underscores only.
struct StatusCase {
    const char* name;
    bool activatable;
    bool running;
    BatteryHelper::Status status;
};

// Adds only the parameter interface, because ClientOnBus already is a testing::Test and
// TestWithParam would bring in a second one.
class StatusFromTheBus : public ClientOnBus, public testing::WithParamInterface<StatusCase> {};

// Learning the status asks the bus only: it never starts the helper, a root process, for nothing.
TEST_P(StatusFromTheBus, StartsNothing) {
    const StatusCase& c = GetParam();
    if (c.activatable) {
        ASSERT_TRUE(world.installHelper());
    }
    // Declared outside the condition so that the process lives until the end of the test.
    QProcess running;
    if (c.running) {
        running.setProgram(world.helperProgram());
        running.setArguments(world.helperArguments());
        running.start();
        ASSERT_TRUE(running.waitForStarted(5000));
        // A started process is not enough: the client judges by the name on the bus, which the
        // helper takes a little later.
        ASSERT_TRUE(world.bus().waitForName(BatteryHelperInfo::busName));
    }
    const qint64 before = world.helperPid();

    makeClient(c.status);
    EXPECT_EQ(helper->registerHelper(), c.status == BatteryHelper::Status::enabled);
    helper->refreshStatus();
    // Time for a helper started by mistake to show up before the process ids are compared.
    QTest::qWait(300);
    EXPECT_EQ(helper->status(), c.status);
    EXPECT_EQ(world.helperPid(), before) << "no helper started, none stopped";
    if (c.running) {
        running.terminate();
        running.waitForFinished(5000);
    }
}

// Either being startable or already running is enough for enabled; only with neither is the helper
// not found.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusFromTheBus,
    testing::Values(StatusCase{"Activatable", true, false, BatteryHelper::Status::enabled},
                    StatusCase{"Running", false, true, BatteryHelper::Status::enabled},
                    StatusCase{"Absent", false, false, BatteryHelper::Status::notFound}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

} // namespace
