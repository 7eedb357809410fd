/*
 * Builds a Debian package around the built helper and its maintainer scripts, installs it with
 * dpkg in a chroot without systemd and takes it off again with apt-get. The helper runs inside the
 * chroot, while its bus and the fake power supply tree belong to the test outside, which can
 * therefore call the helper and read the battery after the package is gone. Each case keeps one
 * order: install, start the helper, apply a request, kill the helper or leave it running, remove
 * or purge, then check the battery, the process and the files.
 */
#include "shared/BatteryHelperInfo.h"
#include "support/BatteryHelperBus.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/PackageChroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kBehaviours = "[auto] inhibit-charge force-discharge";
const QString kNote = "/run/quinble-battery-helper/charge-held";

// Where the package's scripts look for the helper: where the package installs it.
QString installedHelper() {
    // Read from the built prerm, so the package made below puts the helper exactly where the
    // scripts look for it.
    QFile prerm(QStringLiteral(QUINBLE_BINARY_DIR "/packaging/maintainer/prerm"));
    if (!prerm.open(QIODevice::ReadOnly))
        return {};
    // Multiline lets ^ and $ match at each line. The value must be an unquoted absolute path
    // without spaces; without such a line the capture is empty, which the test refuses before it
    // builds anything.
    const QRegularExpressionMatch line =
        QRegularExpression("^helper=(/\\S+)$", QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(prerm.readAll()));
    return line.captured(1);
}

// A package named as the real one, holding the built helper where the package installs it and the
// package's own maintainer scripts.
QString buildPackage(const QTemporaryDir& work, const QString& helper) {
    const QString stage = work.filePath("stage");
    const QString control = stage + "/DEBIAN";
    // QFile::copy creates no folders, so the helper's own folder is made first. The helper path
    // begins with a slash and can be appended to the stage as it is.
    if (!QDir().mkpath(control) || !QDir().mkpath(stage + QFileInfo(helper).path()) ||
        !QFile::copy(QStringLiteral(QUINBLE_BINARY_DIR "/battery-helper/quinble-battery-helper"),
                     stage + helper))
        return {};
    // The copies keep the permissions of the built scripts; dpkg-deb refuses maintainer scripts
    // that are not executable.
    for (const char* script : {"prerm", "postrm", "postinst"}) {
        if (!QFile::copy(QStringLiteral(QUINBLE_BINARY_DIR "/packaging/maintainer/") + script,
                         control + '/' + script))
            return {};
    }
    QFile fields(control + "/control");
    if (!fields.open(QIODevice::WriteOnly))
        return {};
    // No Depends field, so dpkg can configure the package in a bare chroot.
    fields.write(
        "Package: quinble\nVersion: " QUINBLE_VERSION "\nArchitecture: all\n"
        "Maintainer: Quinble developers <dev@quinble.org>\nDescription: battery helper under test\n");
    fields.close();
    const QString deb = work.filePath("quinble.deb");
    QProcess build;
    build.setProcessChannelMode(QProcess::ForwardedChannels);
    // The stage belongs to the user running the test; this option records root as owner of the
    // packaged files instead.
    build.start("dpkg-deb", {"--root-owner-group", "--build", stage, deb});
    if (!build.waitForFinished(120000) || build.exitCode() != 0)
        return {};
    return deb;
}

enum class Helper { killed, running };

// While the helper holds the battery, `attribute` reads `forced`; after the removal it must read
// `normal`.
struct RemovalCase {
    const char* name;
    QMap<QString, QString> battery;
    QList<QVariant> apply;
    const char* attribute;
    const char* forced;
    Helper helper;
    const char* command;
    const char* normal;
};

class RemovalWithoutSystemd : public testing::TestWithParam<RemovalCase> {};

// An administrator's removal in a system without systemd, after the helper was killed while it held
// the battery (or while it still holds it): charging is normal again and /run keeps nothing.
TEST_P(RemovalWithoutSystemd, GivesNormalChargingBackAndLeavesNothingInRun) {
    const RemovalCase& c = GetParam();
    BatteryHelperBus world;
    world.sysfs().addSupply("AC", {{"type", "Mains"}, {"online", "1"}});
    world.sysfs().addSupply("BAT0", c.battery);
    ASSERT_TRUE(world.start());
    const QString helper = installedHelper();
    ASSERT_FALSE(helper.isEmpty());
    QTemporaryDir work;
    const QString deb = buildPackage(work, helper);
    ASSERT_FALSE(deb.isEmpty());

    const QString busFolder = QFileInfo(world.bus().tempPath("bus")).path();
    // The bus folder and the work folder are handed over because the bus address and the package
    // path are used unchanged inside the chroot.
    PackageChroot chroot(world.sysfs().root(), {busFolder, work.path()});
    ASSERT_EQ(chroot.error(), QString());
    ASSERT_FALSE(QFile::exists(chroot.outside("/run/systemd/system"))) << "no systemd inside";
    // D-Bus clients take the system bus address from this variable, so what the scripts ask goes
    // to the test's bus and not to the machine's.
    const QStringList bus{"DBUS_SYSTEM_BUS_ADDRESS=" + world.bus().address()};
    ASSERT_EQ(chroot.run({"dpkg", "-i", deb}, bus), 0);

    const qint64 pid = chroot.startDetached({helper, "--bus-address", world.bus().address()});
    ASSERT_GT(pid, 0);
    // A started process is not yet on the bus; Apply can only reach the helper once it owns its
    // name.
    ASSERT_TRUE(world.bus().waitForName(BatteryHelperInfo::busName));
    const QDBusMessage applied = world.callHelper("Apply", c.apply);
    ASSERT_TRUE(applied.arguments().value(0).toBool()) << applied.errorMessage().toStdString();
    ASSERT_EQ(world.sysfs().read("BAT0", c.attribute), c.forced);
    ASSERT_TRUE(QFile::exists(chroot.outside(kNote)));
    // SIGKILL cannot be caught, so the helper gets no chance to restore the battery and leaves
    // both the forced value and the note behind.
    if (c.helper == Helper::killed) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ASSERT_TRUE(eventually([&] { return !isRunning(pid); }));
        ASSERT_EQ(world.sysfs().read("BAT0", c.attribute), c.forced) << "nobody gave it back yet";
        // The plain file holds only the word last written, where the kernel would list the
        // behaviours with the current one in brackets. A threshold is a bare number either way.
        if (QString(c.attribute) == "charge_behaviour")
            world.sysfs().listBehaviour("BAT0", c.forced);
    }

    EXPECT_EQ(chroot.run({"apt-get", "-y", "-q", c.command, "quinble"}, bus), 0);
    // Only the Helper::running case can fail here; in the others the process is known to be gone
    // already.
    EXPECT_FALSE(isRunning(pid)) << "the running helper is stopped";
    EXPECT_EQ(world.sysfs().read("BAT0", c.attribute), c.normal);
    EXPECT_FALSE(QFileInfo::exists(chroot.outside("/run/quinble-battery-helper")));
    EXPECT_FALSE(QFile::exists(chroot.outside(helper)));
}

const QMap<QString, QString> kPolicyBattery{
    {"type", "Battery"}, {"capacity", "85"}, {"charge_behaviour", kBehaviours}};
const QMap<QString, QString> kThresholdBattery{
    {"type", "Battery"}, {"capacity", "85"}, {"charge_control_end_threshold", "100"}};
// The battery stands at 85, above the target of 70, so this request must force a discharge.
const QList<QVariant> kDischargeTo70{qint64(100), qint64(70), qint64(0), qint64(5)};
const QList<QVariant> kLimit80{qint64(80), qint64(0), qint64(0), qint64(5)};

INSTANTIATE_TEST_SUITE_P(
    Table, RemovalWithoutSystemd,
    testing::Values(RemovalCase{"KilledWhileDischargingThenRemove", kPolicyBattery, kDischargeTo70,
                                "charge_behaviour", "force-discharge", Helper::killed, "remove", "auto"},
                    RemovalCase{"KilledWhileDischargingThenPurge", kPolicyBattery, kDischargeTo70,
                                "charge_behaviour", "force-discharge", Helper::killed, "purge", "auto"},
                    RemovalCase{"KilledWhileLimitedThenRemove", kThresholdBattery, kLimit80,
                                "charge_control_end_threshold", "80", Helper::killed, "remove", "100"},
                    RemovalCase{"RunningWhileDischargingThenRemove", kPolicyBattery, kDischargeTo70,
                                "charge_behaviour", "force-discharge", Helper::running, "remove", "auto"}),
    [](const testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

} // namespace
