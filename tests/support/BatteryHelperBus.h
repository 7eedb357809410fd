#pragma once

#include "support/FakePowerSupplyTree.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QStringList>
#include <QTemporaryDir>

// The battery helper's world on a private bus: logind and polkit mocks (both helper actions
// allowed), a fake sysfs tree, a runtime folder standing in for the helper's one under /run, and an
// activation file for the built helper pointing at all three. Whatever helper process ran is
// stopped by its pid.
class BatteryHelperBus {
public:
    // With Policy::systemDefaultDeny the bus denies what no policy file allows, as the system bus
    // does; the mocks come with their own policy, the helper only with installPolicy().
    explicit BatteryHelperBus(PrivateBus::Policy policy = PrivateBus::Policy::open)
        : m_bus(PrivateBus::Role::system, policy)
        , m_policy(policy) {}
    ~BatteryHelperBus();
    BatteryHelperBus(const BatteryHelperBus&) = delete;
    BatteryHelperBus& operator=(const BatteryHelperBus&) = delete;

    // Starts the bus and the mocks; the helper only becomes activatable with installHelper().
    bool start();
    // `extraArguments` go on the helper's command line after the bus and sysfs ones; `program` is a
    // copy of the built helper to start instead of the built one.
    bool installHelper(const QStringList& extraArguments = {}, const QString& program = {});
    // Removes the activation file, as removing the package does: the bus can start no helper then.
    bool uninstallHelper();
    // Installs the helper's own bus policy file as the package ships it.
    bool installPolicy();

    PrivateBus& bus() { return m_bus; }
    FakePowerSupplyTree& sysfs() { return m_sysfs; }
    QString runtimeDir() const { return m_runtime.path(); }

    QString helperProgram() const;
    QStringList helperArguments() const;
    // The polkit actions the mock allows from now on.
    void allow(const QStringList& actionIds);
    // Stops or continues the polkit mock's process: a polkitd that does not answer.
    bool stallPolkit(bool stalled);
    // For every polkit check so far: "<subject kind> <subject name> <action id>".
    QStringList authorisationChecks();
    // Inhibitors logind currently lists, as "what|who|mode".
    QStringList inhibitors();
    // Calls the helper from this test's own connection and waits for the answer.
    QDBusMessage callHelper(const QString& method, const QList<QVariant>& arguments = {});
    // Has the bus start the helper (or reach the running one) with a charge limit to hold; the
    // helper's pid, 0 when it did not take the limit.
    qint64 holdLimit(qint64 limit);
    // The pid behind the helper's name, 0 when no helper runs.
    qint64 helperPid();
    void stopHelper();

private:
    PrivateBus m_bus;
    PrivateBus::Policy m_policy;
    FakePowerSupplyTree m_sysfs;
    QTemporaryDir m_runtime;
    qint64 m_stalledPolkit = 0;
};
