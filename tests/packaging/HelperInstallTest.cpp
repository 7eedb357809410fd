#include "shared/BatteryHelperInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every file below `root`, as paths relative to it.
QStringList filesBelow(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

// The system bus and polkit read the helper's files only from their own folders under /usr, so an
// install under /usr/local must still put them there.
TEST(HelperInstall, PutsTheBusAndPolkitFilesWhereTheSystemReadsThem) {
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DESTDIR", stage.path());
    install.setProcessEnvironment(env);
    install.start("cmake", {"--install", QUINBLE_BINARY_DIR, "--prefix", "/usr/local", "--component",
                            "system-integration"});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QString service =
        QStringLiteral("usr/share/dbus-1/system-services/") + BatteryHelperInfo::serviceFileName;
    EXPECT_EQ(filesBelow(stage.path()),
              (QStringList{"usr/share/dbus-1/system-services/org.quinble.BatteryHelper.service",
                           "usr/share/dbus-1/system.d/org.quinble.BatteryHelper.conf",
                           "usr/share/polkit-1/actions/org.quinble.battery-helper.policy"}));

    // The activation file names the helper and how the bus may start it.
    QFile file(QDir(stage.path()).filePath(service));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("Name=org.quinble.BatteryHelper\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("User=root\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(
        QRegularExpression("^Exec=/\\S+/quinble-battery-helper$", QRegularExpression::MultilineOption)))
        << text.toStdString();
}
