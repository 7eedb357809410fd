#include "support/BatteryHelperBus.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/FakePowerSupplyTree.h"
#include "support/MaintainerScript.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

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

enum class Program { there, gone };

struct LeftCase {
    const char* name;
    QMap<QString, QString> battery;
    const char* attribute;
    const char* held;
    ScriptRun run;
    Program program;
    const char* after;
    bool folderLeft;
};

class LeftHeld : public testing::TestWithParam<LeftCase> {};

// A helper was killed while it held the battery, and nothing gave it back since (no systemd). Once the
// helpers are stopped, prerm gives normal charging back with the helper's program; postrm, run once the
// program is gone, does it from the battery folder the note names. Removal and purge leave no folder.
TEST_P(LeftHeld, NormalChargingComesBackAndNoFolderIsLeft) {
    const LeftCase& c = GetParam();
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0", c.battery);
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper());
    const qint64 pid = world.holdLimit(80);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(world.sysfs().read("BAT0", c.attribute), c.held);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(eventually([&] { return !isRunning(pid) && world.helperPid() == 0; }));
    ASSERT_TRUE(QFile::exists(world.runtimeDir() + "/charge-held"));
    if (QString(c.attribute) == "charge_behaviour")
        world.sysfs().listBehaviour("BAT0", c.held);

    // A copy, so that the scripts' look for the program's processes finds no other test's helper.
    QTemporaryDir installed;
    const QString program = installed.filePath("quinble-battery-helper");
    if (c.program == Program::there) {
        ASSERT_TRUE(QFile::copy(world.helperProgram(), program));
    }
    MaintainerScript script(world.bus().address(), program, world.runtimeDir(), world.sysfs().root());
    ASSERT_EQ(script.run(c.run), 0);
    EXPECT_EQ(world.sysfs().read("BAT0", c.attribute), c.after);
    EXPECT_FALSE(QFile::exists(world.runtimeDir() + "/charge-held"));
    EXPECT_EQ(QFileInfo::exists(world.runtimeDir()), c.folderLeft);
    EXPECT_EQ(world.helperPid(), 0);
}

const QMap<QString, QString> kPolicyBattery{
    {"type", "Battery"}, {"capacity", "90"}, {"charge_behaviour", kBehaviours}};
const QMap<QString, QString> kThresholdBattery{
    {"type", "Battery"}, {"capacity", "90"}, {"charge_control_end_threshold", "100"}};

INSTANTIATE_TEST_SUITE_P(
    Table, LeftHeld,
    testing::Values(LeftCase{"Prerm", kPolicyBattery, "charge_behaviour", "inhibit-charge",
                             ScriptRun{"", "prerm", {"remove"}}, Program::there, "auto", true},
                    LeftCase{"PrermUpgrade", kThresholdBattery, "charge_control_end_threshold", "80",
                             ScriptRun{"", "prerm", {"upgrade", "9.9.9"}}, Program::there, "100", true},
                    LeftCase{"PostrmRemove", kPolicyBattery, "charge_behaviour", "inhibit-charge",
                             ScriptRun{"", "postrm", {"remove"}}, Program::gone, "auto", false},
                    LeftCase{"PostrmRemoveThreshold", kThresholdBattery, "charge_control_end_threshold", "80",
                             ScriptRun{"", "postrm", {"remove"}}, Program::gone, "100", false},
                    LeftCase{"PostrmPurge", kPolicyBattery, "charge_behaviour", "inhibit-charge",
                             ScriptRun{"", "postrm", {"purge"}}, Program::gone, "auto", false}),
    [](const testing::TestParamInfo<LeftCase>& info) { return std::string(info.param.name); });

// The note is only acted on as far as it names a battery: a folder of something else is not written.
TEST(LeftHeldNote, NamingNoBatteryWritesNothing) {
    FakePowerSupplyTree sysfs;
    sysfs.addSupply("AC", {{"type", "Mains"}, {"charge_behaviour", "inhibit-charge"}});
    QTemporaryDir runtime;
    QFile note(runtime.filePath("charge-held"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(("1\n" + sysfs.folder("AC") + "\n").toUtf8());
    note.close();
    QTemporaryDir nowhere;
    MaintainerScript script("unix:path=" + nowhere.filePath("no-bus"), nowhere.filePath("gone"),
                            runtime.path(), sysfs.root());
    EXPECT_EQ(script.run({"Remove", "postrm", {"remove"}}), 0);
    EXPECT_EQ(sysfs.read("AC", "charge_behaviour"), "inhibit-charge");
    EXPECT_TRUE(note.exists()) << "not given back: kept";
}

} // namespace
