#pragma once

#include <QObject>

#include <functional>

// The application's client of the privileged battery helper. One instance for the process; every
// call is made on the GUI thread and every completion runs there.
class BatteryHelper : public QObject {
    Q_OBJECT
public:
    enum class Status { enabled, requiresApproval, notRegistered, notFound };

    using QObject::QObject;

    // The status last learned from the system; reading it never waits on the bus.
    virtual Status status() const = 0;
    // Learns the status anew in the background; statusChanged follows when it differs.
    virtual void refreshStatus() = 0;
    // True when the helper is enabled or registration succeeded.
    virtual bool registerHelper() = 0;
    virtual void openLoginItems() = 0;
    virtual void apply(qint64 limit, qint64 dischargeTo, qint64 heatLimitC, qint64 sailingBand) = 0;
    virtual void clearAll() = 0;
    // The completion, when given, runs exactly once with the helper's answer (false on any failure).
    virtual void setDisableSleep(bool disable, std::function<void(bool)> completion) = 0;

signals:
    void statusChanged();
};
