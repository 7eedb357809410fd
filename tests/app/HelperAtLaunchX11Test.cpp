#include "support/AppLaunch.h"
#include "support/BatteryHelperBus.h"
#include "support/Eventually.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// With no charge option stored, a launch only asks the helper what an earlier launch left held: it
// changes nothing, and a helper the question started ends by itself, since it holds nothing.
TEST(HelperAtLaunch, NothingStoredChangesNothingAndLeavesNoHelper) {
    const QString behaviours = "[auto] inhibit-charge force-discharge";
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0",
                            {{"type", "Battery"}, {"capacity", "90"}, {"charge_behaviour", behaviours}});
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper({"--idle-time", "1"}));
    QTemporaryDir runtime;
    AppLaunch app(world.bus().address(), runtime.path());
    const QString log = app.home() + "/XDG_STATE_HOME/Quinble/quinble.log";
    ASSERT_TRUE(
        eventually([&] { return readText(log).contains("Quinble launched"); }, std::chrono::seconds(60)))
        << app.errorOutput().toStdString();
    QThread::sleep(3);
    EXPECT_TRUE(eventually([&] { return world.helperPid() == 0; }, std::chrono::seconds(20)))
        << readText(log).toStdString();
    EXPECT_TRUE(world.authorisationChecks().isEmpty()) << "no changing request";
    EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), behaviours);
}
