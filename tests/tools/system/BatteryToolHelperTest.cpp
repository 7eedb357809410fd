#include "platform/battery-helper/DBusBatteryHelper.h"
#include "platform/power/LogindResumeNotifier.h"
#include "support/BatteryHelperBus.h"
#include "support/TestPorts.h"
#include "tools/system/BatteryTool.h"

#include <QCoreApplication>
#include <QDBusVariant>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The battery tool with the application's helper client, the real helper activated on a private
// bus, and the wake-up signal from the logind mock.
class BatteryToolWithHelper : public testing::Test {
protected:
    void start(const QMap<QString, QString>& battery, bool helperInstalled = true) {
        world.sysfs().addSupply("BAT0", battery);
        ASSERT_TRUE(world.start());
        if (helperInstalled) {
            ASSERT_TRUE(world.installHelper());
        }
        helper = std::make_unique<DBusBatteryHelper>(world.bus().connection(),
                                                     [this](const QString& line) { log << line; });
        resume = std::make_unique<LogindResumeNotifier>(world.bus().connection());
        fakes.systemBattery.reading = SystemBatteryReading{90, {}};
        tool = std::make_unique<BatteryTool>(fakes.portsWith(*helper));
        QCoreApplication::processEvents(); // the start-up turn: the helper has not answered yet
        // The real logind listener drives the handler the tool gave its port.
        resume->setWakeHandler([this] { fakes.resume.wake(); });
    }

    void prepareForSleep(bool start) {
        const QDBusMessage reply = world.bus().mockCall(
            "org.freedesktop.login1", "/org/freedesktop/login1", "EmitSignal",
            {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", QVariantList{start}});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    bool thresholdBecomes(const QString& value) {
        return QTest::qWaitFor(
            [&] { return world.sysfs().read("BAT0", "charge_control_end_threshold") == value; }, 10000);
    }

    // Waits until the helper has answered `count` requests in all.
    bool answered(int count) {
        return QTest::qWaitFor([&] { return log.size() >= count; }, 10000);
    }

    BatteryHelperBus world;
    TestPorts fakes;
    QStringList log;
    std::unique_ptr<DBusBatteryHelper> helper;
    std::unique_ptr<LogindResumeNotifier> resume;
    std::unique_ptr<BatteryTool> tool;
};

} // namespace

TEST_F(BatteryToolWithHelper, TheLimitComesBackAfterFirmwareDroppedItOnWakeUp) {
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}});
    tool->setLimitEnabled(true);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "80");

    world.sysfs().write("BAT0", "charge_control_end_threshold", "100"); // as firmware does on resume
    prepareForSleep(true);
    QTest::qWait(300);
    EXPECT_EQ(log.size(), 1) << "going to sleep sends nothing";
    prepareForSleep(false);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "80");

    tool->setLimitEnabled(false);
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "100");
    prepareForSleep(false);
    QTest::qWait(300);
    EXPECT_EQ(log.size(), 3) << "nothing to hold after a wake-up with every option off";
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "100");
}

TEST_F(BatteryToolWithHelper, SwitchingTheLastOptionOffLeavesNormalCharging) {
    start({{"type", "Battery"},
           {"capacity", "90"},
           {"charge_behaviour", "[auto] inhibit-charge force-discharge"}});
    tool->setHeatProtect(true);
    tool->setLimitEnabled(true);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "inhibit-charge");

    tool->setActive(false);
    ASSERT_TRUE(answered(5));
    EXPECT_EQ(log.last(), "clearAll -> true");
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "auto");
}

// After a reboot firmware charges to 100 again and the helper starts empty; the client only learns
// in the background that the helper answers.
TEST_F(BatteryToolWithHelper, AStoredLimitIsRestoredOnceTheHelperFirstAnswers) {
    fakes.defaults->setBool("bat.limitEnabled", true);
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}});
    ASSERT_TRUE(thresholdBecomes("80"));
    ASSERT_TRUE(answered(1));
    QTest::qWait(300);
    EXPECT_EQ(log.size(), 1) << "sent once";
}

// The status comes from the bus alone: with no option stored, a launch leaves the helper unstarted.
TEST_F(BatteryToolWithHelper, ALaunchWithNothingStoredStartsNoHelper) {
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper->status() == BatteryHelper::Status::enabled; }, 10000));
    QTest::qWait(500);
    EXPECT_EQ(world.helperPid(), 0);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(BatteryToolWithHelper, AWakeUpRestoresOnceAMissingHelperAnswers) {
    fakes.defaults->setBool("bat.limitEnabled", true);
    start({{"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}}, false);
    QTest::qWait(300);
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_control_end_threshold"), "100") << "no helper to ask";
    ASSERT_TRUE(world.installHelper());
    prepareForSleep(false);
    EXPECT_TRUE(thresholdBecomes("80"));
}
