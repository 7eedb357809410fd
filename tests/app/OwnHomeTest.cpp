#include "core/FileLog.h"
#include "platform/media/ReservationRecord.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Every test program runs in a home of its own: whatever the application or a library writes under
// the home, the settings, the log, the media's reservation notes, the caches, stays out of the
// user's real one.
TEST(OwnHome, EveryFolderTheApplicationWritesLiesInsideAFreshHome) {
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const QString realHome = QDir(QString::fromLocal8Bit(user->pw_dir)).canonicalPath();
    const QString home = QDir::homePath();
    EXPECT_NE(QDir(home).canonicalPath().toStdString(), realHome.toStdString());
    const QList<std::pair<const char*, QString>> folders = {
        {"log", FileLog::shared().folder()},
        {"reservation notes", ReservationRecord::standardFolder()},
        {"settings", QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)},
        {"data", QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)},
        {"cache", QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)},
        {"runtime", QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)},
    };
    for (const auto& [what, folder] : folders) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(folder.startsWith(home + '/')) << folder.toStdString();
        EXPECT_FALSE(QDir(folder).absolutePath().startsWith(realHome + '/')) << folder.toStdString();
    }
}

} // namespace
