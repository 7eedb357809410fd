#include "support/BatteryHelperBus.h"
#include "support/ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kBehaviours = "[auto] inhibit-charge force-discharge";

struct ScriptRun {
    const char* name;
    const char* script;
    QStringList arguments;
};

// Runs a maintainer script as the package ships it, with the bus at `systemBus`. systemd's tools are
// stand-ins that do nothing, so the machine's own services are never touched.
class MaintainerScript {
public:
    explicit MaintainerScript(const QString& systemBus)
        : m_systemBus(systemBus) {
        for (const char* tool : {"deb-systemd-invoke", "systemctl"}) {
            QFile stub(m_stubs.filePath(tool));
            if (stub.open(QIODevice::WriteOnly))
                stub.write("#!/bin/sh\nexit 0\n");
            stub.close();
            stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // The script's exit code, or -1 when it did not end within `ms`.
    int run(const ScriptRun& run, int ms) {
        QProcess script;
        QProcessEnvironment env;
        env.insert("PATH", m_stubs.path() + ":/usr/sbin:/usr/bin:/sbin:/bin");
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus);
        script.setProcessEnvironment(env);
        script.setProgram(QStringLiteral(QUINBLE_BINARY_DIR "/packaging/maintainer/") + run.script);
        script.setArguments(run.arguments);
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start();
        if (!script.waitForFinished(ms) || script.exitStatus() != QProcess::NormalExit)
            return -1;
        return script.exitCode();
    }

private:
    QTemporaryDir m_stubs;
    QString m_systemBus;
};

class StoppingScripts : public testing::TestWithParam<ScriptRun> {};

// A helper the bus started and that holds a charge limit: the script ends it within the bound, and
// the battery charges normally again.
TEST_P(StoppingScripts, EndTheHelperWhichRestoresNormalCharging) {
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0",
                            {{"type", "Battery"}, {"capacity", "90"}, {"charge_behaviour", kBehaviours}});
    ASSERT_TRUE(world.start());
    ASSERT_TRUE(world.installHelper());
    ASSERT_TRUE(world.callHelper("Apply", {qint64(80), qint64(0), qint64(0), qint64(5)})
                    .arguments()
                    .value(0)
                    .toBool());
    ASSERT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "inhibit-charge");
    const qint64 pid = world.helperPid();
    ASSERT_GT(pid, 0);

    MaintainerScript script(world.bus().address());
    QElapsedTimer took;
    took.start();
    ASSERT_EQ(script.run(GetParam(), 20000), 0);
    EXPECT_LT(took.elapsed(), 10000);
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
        EXPECT_EQ(script.run(GetParam(), 20000), 0) << bus.toStdString();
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
