#include "support/BatteryHelperBus.h"
#include "support/ChildProcess.h"

#include "shared/BatteryHelperInfo.h"
#include "support/Eventually.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

const QString kBehaviours = "[auto] inhibit-charge force-discharge";

struct ScriptRun {
    const char* name;
    const char* script;
    QStringList arguments;
};

// Runs a maintainer script as the package ships it, with the bus at `systemBus` and, when given, the
// helper's installed path changed to `helperPath`. systemd's tools are stand-ins that do nothing, so
// the machine's own services are never touched.
class MaintainerScript {
public:
    explicit MaintainerScript(const QString& systemBus, const QString& helperPath = {})
        : m_systemBus(systemBus)
        , m_helperPath(helperPath) {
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
        script.setProgram(program(run.script));
        script.setArguments(run.arguments);
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start();
        if (!script.waitForFinished(ms) || script.exitStatus() != QProcess::NormalExit)
            return -1;
        return script.exitCode();
    }

private:
    QString program(const QString& name) {
        const QString shipped = QStringLiteral(QUINBLE_BINARY_DIR "/packaging/maintainer/") + name;
        if (m_helperPath.isEmpty())
            return shipped;
        QFile in(shipped);
        QFile out(m_stubs.filePath(name));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return shipped;
        out.write(QString::fromUtf8(in.readAll())
                      .replace(QRegularExpression("^helper=.*$", QRegularExpression::MultilineOption),
                               "helper=" + m_helperPath)
                      .toUtf8());
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return out.fileName();
    }

    QTemporaryDir m_stubs;
    QString m_systemBus;
    QString m_helperPath;
};

// The processes whose program is `path`, also after the file was removed.
QList<qint64> processesRunning(const QString& path) {
    QList<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        const QString program = QFile::symLinkTarget("/proc/" + entry + "/exe");
        if (number && (program == path || program == path + " (deleted)") && isRunning(pid))
            pids << pid;
    }
    return pids;
}

// Charge requests sent one after another from a connection of its own, as a running application
// does while its user drags the limit slider; each may have the bus start a helper.
class RequestStream {
public:
    explicit RequestStream(const QString& address)
        : m_thread(QThread::create([this, address] { send(address); })) {
        m_thread->start();
    }
    ~RequestStream() {
        m_stop = true;
        m_thread->wait();
    }
    RequestStream(const RequestStream&) = delete;
    RequestStream& operator=(const RequestStream&) = delete;

private:
    void send(const QString& address) {
        const QString name = "stream-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, name);
            QDBusMessage apply =
                QDBusMessage::createMethodCall(BatteryHelperInfo::busName, BatteryHelperInfo::objectPath,
                                               BatteryHelperInfo::interfaceName, "Apply");
            apply.setArguments({qint64(80), qint64(0), qint64(0), qint64(5)});
            while (!m_stop) {
                bus.call(apply, QDBus::Block, 5000);
                QThread::msleep(20);
            }
        }
        QDBusConnection::disconnectFromBus(name);
    }

    std::atomic<bool> m_stop = false;
    std::unique_ptr<QThread> m_thread;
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

// Removal while requests keep coming: prerm stops the helper, a request has the bus start a new one
// from the files still there, then dpkg removes them. Whatever the bus started meanwhile, no helper
// is left once the files are gone, and the battery charges normally.
TEST(RemovalUnderRequests, LeavesNoHelperRunning) {
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0",
                            {{"type", "Battery"}, {"capacity", "90"}, {"charge_behaviour", kBehaviours}});
    ASSERT_TRUE(world.start());
    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE(run);
        // As the kernel lists it; a plain file keeps what the last helper wrote.
        world.sysfs().write("BAT0", "charge_behaviour", kBehaviours);
        QTemporaryDir unpacked;
        const QString program = unpacked.filePath("quinble-battery-helper");
        ASSERT_TRUE(QFile::copy(world.helperProgram(), program));
        ASSERT_TRUE(world.installHelper({}, program));
        const QDBusMessage applied = world.callHelper("Apply", {qint64(80), qint64(0), qint64(0), qint64(5)});
        ASSERT_TRUE(applied.arguments().value(0).toBool()) << applied.errorMessage().toStdString();
        MaintainerScript script(world.bus().address(), program);
        {
            RequestStream requests(world.bus().address());
            ASSERT_EQ(script.run({"Remove", "prerm", {"remove"}}, 20000), 0);
            EXPECT_TRUE(eventually([&] { return world.helperPid() > 0; }, std::chrono::seconds(10)))
                << "a request between prerm and the removal of the files starts a helper";
            ASSERT_TRUE(QFile::remove(program));
            ASSERT_TRUE(world.uninstallHelper());
            ASSERT_EQ(script.run({"Remove", "postrm", {"remove"}}, 20000), 0);
        }
        const QList<qint64> left = processesRunning(program);
        EXPECT_TRUE(left.isEmpty()) << left.size() << " helpers left running a removed program";
        EXPECT_EQ(world.helperPid(), 0);
        EXPECT_EQ(world.sysfs().read("BAT0", "charge_behaviour"), "auto");
        for (qint64 pid : left)
            stopProcess(pid);
        if (!left.isEmpty())
            return;
    }
}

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
