/*
 * Checks how the tool runs its scans and what it publishes from them, with a fake clock and fake
 * device sources. A scan ends asynchronously, so the tests wait on isRefreshing() or on the fake's
 * read counter before they look at results. Building the tool starts the first scan, which is why
 * the second read is the first one a test causes itself.
 */
#include "tools/system/DevicesTool.h"
#include "support/TestPorts.h"

#include <QSemaphore>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Uses the plain name as the id, so two accessories in one test need different names.
BatteryDevice accessory(const QString& name, int percent) {
    BatteryDevice d;
    d.id = name;
    d.name = name;
    d.percent = percent;
    d.kind = DeviceKind::mouse;
    return d;
}

} // namespace

TEST(DevicesTool, CoalescesRefreshesIntoOneMoreScan) {
    TestPorts ports;
    QSemaphore gate;
    // The fake's read waits at this semaphore, which holds the first scan open while the refreshes
    // below arrive. Each release lets one scan through.
    ports.bluetooth.gate = &gate;
    DevicesTool tool(ports.ports());
    EXPECT_TRUE(tool.isRefreshing()) << "the initialiser starts a scan";
    tool.refresh();
    tool.refresh();
    tool.refresh();
    EXPECT_TRUE(tool.refreshAgain());
    gate.release(); // the first scan ends, exactly one more starts
    // The counter reaches 2 while the second scan is still held at the gate, so it counts scans
    // begun, not scans finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ports.bluetooth.reads == 2; }, 5000));
    EXPECT_FALSE(tool.refreshAgain());
    EXPECT_TRUE(tool.isRefreshing());
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.isRefreshing(); }, 5000));
    // Gives a surplus third scan time to show up; without the pause the count would be checked too
    // early to catch it.
    QTest::qWait(50);
    EXPECT_EQ(ports.bluetooth.reads, 2);
}

TEST(DevicesTool, PublishesTheScanAndItsTexts) {
    TestPorts ports;
    ports.systemBattery.reading.reset();
    DevicesTool tool(ports.ports());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.isRefreshing(); }, 5000));
    EXPECT_EQ(tool.status(), "No devices found");
    EXPECT_EQ(tool.accessory(), ToolAccessory::chevron()) << "no battery of its own";

    // Both sources are changed before refresh(), so that a single scan picks up the accessory and
    // the battery together.
    ports.registry.devices = {accessory("Mouse", 50)};
    ports.systemBattery.reading = SystemBatteryReading{87, {}};
    tool.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.isRefreshing(); }, 5000));
    EXPECT_EQ(tool.status(), "1 devices");
    EXPECT_EQ(tool.accessory(), ToolAccessory::value("87%"));
    EXPECT_EQ(tool.peripherals().size(), 1);
}

TEST(DevicesTool, OneTimerScansEveryThirtySeconds) {
    TestPorts ports;
    DevicesTool tool(ports.ports());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.isRefreshing(); }, 5000));
    tool.startTimer();
    // A second start must not add a timer, or each interval would ask for two scans.
    tool.startTimer();
    EXPECT_EQ(ports.clock.running(30s), 1);
    // Moves the fake clock by one interval, so the test does not wait for 30 real seconds; the
    // wait below only covers the scan itself.
    ports.clock.advance(30s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ports.bluetooth.reads == 2; }, 5000));
    tool.stopTimer();
    EXPECT_EQ(ports.clock.running(30s), 0);
    EXPECT_FALSE(tool.hasTimer());
}
