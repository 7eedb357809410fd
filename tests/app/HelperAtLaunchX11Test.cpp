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

// With no charge option stored, a launch asks the bus about the helper but never starts it: it runs as
// root and has nothing to do.
TEST(HelperAtLaunch, NothingStoredStartsNoHelper) {
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0", {{"type", "Battery"}, {"capacity", "90"}});
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper());
    QTemporaryDir runtime;
    AppLaunch app(world.bus().address(), runtime.path());
    const QString log = app.home() + "/XDG_STATE_HOME/Quinble/quinble.log";
    ASSERT_TRUE(
        eventually([&] { return readText(log).contains("Quinble launched"); }, std::chrono::seconds(60)))
        << app.errorOutput().toStdString();
    QThread::sleep(3);
    EXPECT_EQ(world.helperPid(), 0) << readText(log).toStdString();
}
