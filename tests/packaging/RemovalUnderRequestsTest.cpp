#include "shared/BatteryHelperInfo.h"
#include "support/BatteryHelperBus.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/MaintainerScript.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

const QString kBehaviours = "[auto] inhibit-charge force-discharge";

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

} // namespace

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
        ASSERT_GT(world.holdLimit(80), 0);
        MaintainerScript script(world.bus().address(), program);
        {
            RequestStream requests(world.bus().address());
            ASSERT_EQ(script.run({"Remove", "prerm", {"remove"}}), 0);
            EXPECT_TRUE(eventually([&] { return world.helperPid() > 0; }, std::chrono::seconds(10)))
                << "a request between prerm and the removal of the files starts a helper";
            ASSERT_TRUE(QFile::remove(program));
            ASSERT_TRUE(world.uninstallHelper());
            ASSERT_EQ(script.run({"Remove", "postrm", {"remove"}}), 0);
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
