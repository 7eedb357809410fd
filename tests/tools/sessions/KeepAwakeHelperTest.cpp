#include "platform/battery-helper/DBusBatteryHelper.h"
#include "support/BatteryHelperBus.h"
#include "support/TestPorts.h"
#include "tools/sessions/KeepAwakeTool.h"

#include <QTest>
#include <gtest/gtest.h>

using State = KeepAwakeTool::ClamshellState;

// Closed-lid mode through the application's helper client and the real helper, activated on a
// private bus with logind and polkit mocks.
TEST(KeepAwakeWithTheHelper, ClosedLidModeDrivesTheRealHelper) {
    BatteryHelperBus world;
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper());
    DBusBatteryHelper helper(world.bus().connection(), [](const QString&) {});
    TestPorts fakes;
    KeepAwakeTool tool(fakes.portsWith(helper));

    tool.setClamshellMode(true);
    EXPECT_EQ(tool.clamshellState(), State::applying);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.clamshellState() == State::active; }, 10000));
    EXPECT_EQ(world.inhibitors().size(), 1);

    tool.setClamshellMode(false);
    EXPECT_EQ(tool.clamshellState(), State::off);
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.inhibitors().isEmpty(); }, 10000));

    world.allow({}); // polkit now refuses the sleep setting
    tool.setClamshellMode(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.clamshellState() == State::failed; }, 10000));
    EXPECT_EQ(tool.clamshellSubtitle(), "Could not apply the system sleep setting");
}
