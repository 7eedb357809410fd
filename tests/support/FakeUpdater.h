#pragma once

#include "platform/updates/Updater.h"

#include <QMetaObject>

// An updater in memory. Each change is announced like a real updater's observer would see it:
// at once, or, with `deferNotifications`, later from the event loop.
class FakeUpdater : public Updater {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool enabled) override {
        ++automaticChecksWrites;
        changeAutomaticChecks(enabled);
    }
    QDateTime lastUpdateCheckDate() const override { return lastCheck; }
    void checkForUpdates() override { ++checks; }

    // Changes made by the updater itself.
    void changeCanCheck(bool value) {
        canCheck = value;
        announce([this, value] { emit canCheckForUpdatesChanged(value); });
    }
    void changeAutomaticChecks(bool value) {
        automaticChecks = value;
        announce([this, value] { emit automaticallyChecksForUpdatesChanged(value); });
    }
    void changeLastCheck(const QDateTime& value) {
        lastCheck = value;
        announce([this, value] { emit lastUpdateCheckDateChanged(value); });
    }

    bool canCheck = true;
    bool automaticChecks = false;
    QDateTime lastCheck;
    bool deferNotifications = false;
    int automaticChecksWrites = 0;
    int checks = 0;

private:
    template <typename F> void announce(F notify) {
        if (deferNotifications)
            QMetaObject::invokeMethod(this, notify, Qt::QueuedConnection);
        else
            notify();
    }
};
