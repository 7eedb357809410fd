/*
 * Checks keep awake against logind and UPower mocks: the tool's power holds must appear as
 * inhibitors on the bus, and its power trigger must follow the battery state set there. The fake
 * ports pass power calls on to the D-Bus adapters, while time stays with the fake clock, so polls
 * run when a test advances it. A hold taken from idle is checked at once; changes that give one up
 * are awaited.
 */
#include "platform/power/LogindPowerAssertions.h"
#include "platform/power/UPowerAcPower.h"
#include "support/DBusMockReplies.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"
#include "support/TestPorts.h"
#include "tools/sessions/KeepAwakeTool.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

using namespace DBusMockReplies;
using namespace std::chrono_literals;

namespace {

// Keep awake on the logind and UPower mocks of a private system bus, started once for the suite; the
// other ports are fakes.
class KeepAwakeLogindTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new PrivateBus;
        // Nothing is asserted here; the outcome is kept in ready, and SetUp fails on it. The &&
        // chain starts no mock without a running bus.
        ready = shared->start() && shared->startTemplate("logind", "org.freedesktop.login1") &&
                shared->startTemplate("upower", "org.freedesktop.UPower", R"({"OnBattery": true})");
    }
    static void TearDownTestSuite() { delete shared; }
    void SetUp() override {
        ASSERT_TRUE(ready);
        // The mocks outlive a test, so the battery state that the last one left is reset before
        // the adapter is created.
        setOnBattery(true);
        assertions = std::make_unique<LogindPowerAssertions>(bus().connection(), bus().connection());
        acPower = std::make_unique<UPowerAcPower>(bus().connection(), sysfs.path());
        fakes.powerAssertions.forwardTo = assertions.get();
        fakes.acPower.forwardTo = acPower.get();
        tool = std::make_unique<KeepAwakeTool>(fakes.ports());
    }
    void setOnBattery(bool onBattery) {
        QDBusMessage set = QDBusMessage::createMethodCall("org.freedesktop.UPower", "/org/freedesktop/UPower",
                                                          "org.freedesktop.DBus.Properties", "Set");
        // Properties.Set takes its value as a variant. A bare bool would give the call another
        // signature, so it is wrapped in QDBusVariant.
        set.setArguments(
            {"org.freedesktop.UPower", "OnBattery", QVariant::fromValue(QDBusVariant(onBattery))});
        ASSERT_EQ(bus().connection().call(set, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    }
    // What each of the inhibitors held by keep awake blocks.
    QStringList inhibited() {
        QStringList what;
        for (const Inhibitor& inhibitor : listInhibitors(bus().connection())) {
            EXPECT_EQ(inhibitor.who, "Quinble — Keep Awake");
            EXPECT_EQ(inhibitor.mode, "block");
            what.append(inhibitor.what);
        }
        return what;
    }
    // logind drops an inhibitor when its file descriptor closes, which can show in the list a
    // little later, so the list is read again until it matches.
    bool inhibitedBecomes(const QStringList& expected) {
        return eventually([&] { return inhibited() == expected; });
    }

    PrivateBus& bus() { return *shared; }

    static inline PrivateBus* shared = nullptr;
    static inline bool ready = false;
    QTemporaryDir sysfs;
    TestPorts fakes;
    std::unique_ptr<LogindPowerAssertions> assertions;
    std::unique_ptr<UPowerAcPower> acPower;
    // Declared last, so destroyed first, while the adapters it reaches through the ports still
    // exist.
    std::unique_ptr<KeepAwakeTool> tool;
};

} // namespace

TEST_F(KeepAwakeLogindTest, SessionHoldsOneInhibitorOfTheChosenKind) {
    tool->start();
    ASSERT_TRUE(tool->isActive());
    EXPECT_EQ(inhibited(), QStringList{"idle"});

    tool->setKeepDisplayAwake(false);
    EXPECT_TRUE(inhibitedBecomes({"sleep"}));
    // An update without a change must not add an inhibitor: a second one would make the list
    // longer.
    tool->update();
    EXPECT_EQ(inhibited(), QStringList{"sleep"});

    tool->setKeepDisplayAwake(true);
    EXPECT_TRUE(inhibitedBecomes({"idle"}));

    tool->stop();
    EXPECT_FALSE(tool->isActive());
    EXPECT_TRUE(inhibitedBecomes({}));
}

TEST_F(KeepAwakeLogindTest, PowerTriggerFollowsUPowerOnThePoll) {
    tool->setTriggerWhileOnPower(true);
    EXPECT_FALSE(tool->isActive());
    EXPECT_EQ(tool->status(), "Off");
    EXPECT_TRUE(inhibited().isEmpty());

    setOnBattery(false);
    // The tool learns of the change at its five-second poll, which the fake clock runs without a
    // real wait.
    fakes.clock.advance(5s);
    EXPECT_TRUE(tool->isActive());
    EXPECT_EQ(tool->status(), "On · trigger active");
    EXPECT_EQ(inhibited(), QStringList{"idle"});

    setOnBattery(true);
    fakes.clock.advance(5s);
    EXPECT_FALSE(tool->isActive());
    EXPECT_TRUE(inhibitedBecomes({}));
}
