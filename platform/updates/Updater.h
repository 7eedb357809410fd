#pragma once

#include <QDateTime>
#include <QObject>

// The software updater: checks by itself in the background while automatic checks are on, keeps
// that choice and the time of its last check, and reports the outcome of a user's check itself.
// Its signals may be emitted on any thread.
class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True when a user-initiated check may start now.
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    // Invalid before the first check.
    virtual QDateTime lastUpdateCheckDate() const = 0;
    // Starts a user-initiated check; the updater tells the user its outcome.
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool enabled);
    void lastUpdateCheckDateChanged(const QDateTime& date);
};
