#pragma once

#include "platform/battery-helper/BatteryHelper.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <functional>
#include <memory>

class BatteryHelperProxy;
class QDBusError;
class QDBusPendingCall;
class QDBusPendingCallWatcher;

// The helper client over the system bus. The bus starts the helper on the first request when the
// package installed its activation file, so there is nothing to register at run time. The helper
// counts as enabled when the bus can start it or it already runs; learning that asks the bus daemon
// only, so it never starts the helper (a root process) for nothing. It follows the helper's name and
// its announcements to know whether the configuration it sent is still the one enforced.
class DBusBatteryHelper : public BatteryHelper {
    Q_OBJECT
public:
    using Logger = std::function<void(const QString&)>;

    // The system bus in the application, a private bus in tests; `log` defaults to the journal.
    // The status is learned in the background from construction on.
    explicit DBusBatteryHelper(const QDBusConnection& bus, Logger log = {}, QObject* parent = nullptr);
    ~DBusBatteryHelper() override;

    Status status() const override { return m_status; }
    void refreshStatus() override;
    // Asks the bus at once and waits for its answer, within a bound.
    bool registerHelper() override;
    void openLoginItems() override;
    void apply(qint64 limit, qint64 dischargeTo, qint64 heatLimitC, qint64 sailingBand) override;
    void clearAll() override;
    void setDisableSleep(bool disable, std::function<void(bool)> completion) override;
    Charge charge() const override { return m_charge; }
    Failure failure() const override { return m_failure; }
    void releaseLeftover() override;

private slots:
    void helperConfigured(const QString& requester, qlonglong limit, qlonglong dischargeTo,
                          qlonglong heatLimitC, qlonglong sailingBand, bool enforcing);
    void enforcementFailed(const QString& requester);

private:
    struct Configuration {
        qint64 limit, dischargeTo, heatLimitC, sailingBand;
        bool operator==(const Configuration&) const = default;
    };

    // Follows the helper's name: the end of the process that took this client's configuration.
    void ownerChanged(const QString& oldOwner, const QString& newOwner);
    // The answer to the latest charge request only; earlier ones are overtaken by it.
    void chargeAnswered(quint64 request, const QDBusMessage& reply);
    void clearAnswered(quint64 request, const QDBusMessage& reply);
    static bool isTrue(const QDBusMessage& reply);
    void setCharge(Charge charge, Failure failure = Failure::none);
    // Sends a question to the bus daemon; `answered` gets its reply or error.
    void ask(const QDBusMessage& question, std::function<void(const QDBusMessage&)> answered);
    // From the bus's answers to whether the name has an owner and which names it can start: either
    // is "enabled"; otherwise "notFound", logged once per distinct reason.
    void learnStatus(const QDBusMessage& owner, const QDBusMessage& activatable);
    BatteryHelperProxy& proxy();
    // Runs `done` on the GUI thread once the call ends, also after this client is gone.
    void whenFinished(const QDBusPendingCall& call, std::function<void(QDBusPendingCallWatcher&)> done);
    void logError(const QDBusError& error);
    void log(const QString& message) const;

    QDBusConnection m_bus;
    Logger m_log;
    std::unique_ptr<BatteryHelperProxy> m_proxy;
    Status m_status = Status::notFound;
    QString m_loggedReason;
    // The last error logged, cleared by an answer.
    QString m_loggedError;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    Charge m_charge = Charge::none;
    Failure m_failure = Failure::none;
    Configuration m_sent{};
    quint64 m_chargeRequests = 0;
    // The unique bus name of the helper that took this client's configuration.
    QString m_owner;
};
