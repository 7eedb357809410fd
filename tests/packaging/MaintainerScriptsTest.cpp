#include "support/BatteryHelperBus.h"
#include "support/ChildProcess.h"
#include "support/MaintainerScript.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kBehaviours = "[auto] inhibit-charge force-discharge";

class StoppingScripts : public testing::TestWithParam<ScriptRun> {};

// A helper the bus started and that holds a charge limit: once the script returns, the helper is gone
// and the battery charges normally again.
TEST_P(StoppingScripts, EndTheHelperWhichRestoresNormalCharging) {
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0",
                            {{"type", "Battery"}, {"capacity", "90"}, {"charge_behaviour", kBehaviours}});
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper());
    const qint64 pid = world.holdLimit(80);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "inhibit-charge");

    MaintainerScript script(world.bus().address());
    ASSERT_EQ(script.run(GetParam()), 0);
    EXPECT_FALSE(isRunning(pid));
    EXPECT_EQ(world.helperPid(), 0);
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "auto");
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoppingScripts,
    testing::Values(ScriptRun{"Remove", "prerm", {"remove"}},
                    ScriptRun{"Upgrade", "prerm", {"upgrade", "9.9.9"}},
                    ScriptRun{"Deconfigure", "prerm", {"deconfigure", "in-favour", "x", "1"}},
                    // The old package had no scripts of its own.
                    ScriptRun{"ConfigureAfterUpgrade", "postinst", {"configure", "1.0.0"}}),
    [](const testing::TestParamInfo<ScriptRun>& info) { return std::string(info.param.name); });

class QuietScripts : public testing::TestWithParam<ScriptRun> {};

// No helper to stop, or no bus to ask: removing or installing the package still succeeds.
TEST_P(QuietScripts, SucceedWithNoHelperAndNoBus) {
    BatteryHelperBus world;
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper());
    QTemporaryDir nowhere;
    for (const QString& bus : {world.bus().address(), "unix:path=" + nowhere.filePath("no-bus")}) {
        MaintainerScript script(bus);
        EXPECT_EQ(script.run(GetParam()), 0) << bus.toStdString();
        EXPECT_EQ(world.helperPid(), 0) << "asking the bus starts no helper";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QuietScripts,
                         testing::Values(ScriptRun{"RemoveBefore", "prerm", {"remove"}},
                                         ScriptRun{"RemoveAfter", "postrm", {"remove"}},
                                         ScriptRun{"Purge", "postrm", {"purge"}},
                                         ScriptRun{"Install", "postinst", {"configure", ""}},
                                         ScriptRun{"Upgrade", "postinst", {"configure", "1.0.0"}}),
                         [](const testing::TestParamInfo<ScriptRun>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
