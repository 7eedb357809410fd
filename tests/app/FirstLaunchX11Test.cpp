#include "support/AppLaunch.h"
#include "support/Eventually.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The settings load before the log is set up; on a first launch, with no state folder yet, what they
// report must still reach the log.
TEST(FirstLaunch, SettingsSetAsideAreLogged) {
    QTemporaryDir runtime;
    AppLaunch app("unix:path=" + runtime.filePath("no-bus"), runtime.path(), [](const QString& home) {
        const QString folder = home + "/XDG_CONFIG_HOME/Quinble";
        QDir().mkpath(folder);
        QFile file(folder + "/settings.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"ka.enabled": {"bo)");
    });
    const QString log = app.home() + "/XDG_STATE_HOME/Quinble/quinble.log";
    ASSERT_TRUE(
        eventually([&] { return readText(log).contains("Quinble launched"); }, std::chrono::seconds(60)))
        << app.errorOutput().toStdString();
    const QString text = readText(log);
    EXPECT_TRUE(
        text.contains("[WARNING] Settings file " + app.home() + "/XDG_CONFIG_HOME/Quinble/settings.json"))
        << text.toStdString();
    EXPECT_EQ(QDir(app.home() + "/XDG_CONFIG_HOME/Quinble").entryList({"settings.json.unreadable-*"}).size(),
              1);
}
