#include "support/Eventually.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A launch that ran a one-off action (`quinble --action keepAwake`) must not run it again when the
// app relaunches itself: keep awake would be turned back off.
TEST(ProcessRelauncher, TheNewInstanceIsGivenNoOneOffAction) {
    QTemporaryDir dir;
    const QString record = dir.filePath("arguments");
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUINBLE_RELAUNCH_RECORD", record);
    environment.remove("QUINBLE_RELAUNCHED");
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(QUINBLE_BINARY_DIR "/tests/quinble-relaunch-child"), {"--action", "keepAwake"});
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_EQ(first.exitCode(), 0);

    ASSERT_TRUE(eventually([&] { return QFile::exists(record); }));
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), "");
}
