#pragma once

#include "platform/battery-helper/BatteryHelper.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <memory>

class BatteryHelperProxy;
class QDBusPendingCall;
class QDBusPendingCallWatcher;

// The helper client over the system bus. The bus starts the helper on the first request when the
// package installed its activation file, so there is nothing to register at run time.
class DBusBatteryHelper : public QObject, public BatteryHelper {
    Q_OBJECT
public:
    using Logger = std::function<void(const QString&)>;

    // The system bus in the application, a private bus in tests; `log` defaults to the journal.
    explicit DBusBatteryHelper(const QDBusConnection& bus, Logger log = {}, QObject* parent = nullptr);
    ~DBusBatteryHelper() override;

    Status status() const override;
    bool registerHelper() override;
    void openLoginItems() override;
    void apply(qint64 limit, qint64 dischargeTo, qint64 heatLimitC, qint64 sailingBand) override;
    void clearAll() override;
    void setDisableSleep(bool disable, std::function<void(bool)> completion) override;

private:
    // A call to the bus itself, bounded so a status read never stalls the GUI long.
    QDBusMessage askBus(const QString& method, const QList<QVariant>& arguments) const;
    BatteryHelperProxy& proxy();
    // Runs `done` on the GUI thread once the call ends, also after this client is gone.
    void whenFinished(const QDBusPendingCall& call, std::function<void(QDBusPendingCallWatcher&)> done);
    void log(const QString& message) const;

    QDBusConnection m_bus;
    Logger m_log;
    std::unique_ptr<BatteryHelperProxy> m_proxy;
};
