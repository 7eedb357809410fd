#pragma once

#include <QObject>

#include <functional>

// The application's client of the privileged battery helper. One instance for the process; every
// call is made on the GUI thread and every completion runs there.
class BatteryHelper : public QObject {
    Q_OBJECT
public:
    enum class Status { enabled, requiresApproval, notRegistered, notFound };
    // What became of this client's last charge request: nothing held (none, or a clear the helper
    // confirmed), sent and not answered yet (an applied one stays applied meanwhile, as nothing stays
    // nothing), taken by the running helper, not taken (an apply or a clear refused, unanswered or
    // failed, the helper that took it ended, or the battery refused it later), or replaced by another
    // client's request.
    enum class Charge { none, sent, applied, notApplied, replaced };
    // Why the last request was not taken: polkit refused it, or nobody answered it in time (polkit or
    // the helper), or something else (the helper or the battery said no, or the helper ended). Kept while the
    // next one is on its way.
    enum class Failure { none, notAuthorised, unanswered, other };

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
    virtual Charge charge() const = 0;
    virtual Failure failure() const = 0;
    // Asks the helper what it holds and clears a configuration that this user asked for: after a
    // turn-off that never got through, the next launch with every option off gives charging back.
    virtual void releaseLeftover() = 0;

signals:
    void statusChanged();
    void chargeChanged();
    // The helper that had taken this client's charge configuration ended, which gave back normal
    // charging: nothing enforces the configuration now.
    void configurationLost();
};
