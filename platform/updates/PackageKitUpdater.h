#pragma once

#include "platform/updates/UpdateCheckOutcome.h"
#include "platform/updates/Updater.h"

#include <QDBusConnection>
#include <QTimer>

#include <chrono>
#include <functional>

class UserDefaults;

// Asks PackageKit on the system bus whether the installed Quinble package has an update. The
// package manager verifies and installs updates; nothing is downloaded or run here. Automatic checks
// run daily while enabled; the choice and the last check's time are kept under "updater." keys.
class PackageKitUpdater : public Updater {
    Q_OBJECT
public:
    using Presenter = std::function<void(const UpdateCheckOutcome&)>;

    struct Options {
        QString packageName = QStringLiteral("quinble");
        std::chrono::milliseconds checkInterval = std::chrono::hours(24);
        // A cache refresh may download package lists for a while.
        std::chrono::milliseconds transactionTimeout = std::chrono::minutes(5);
        std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc;
    };

    // `present` tells the user what a check found: every outcome of a user's check, and a found
    // update of an automatic one.
    PackageKitUpdater(const QDBusConnection& systemBus, UserDefaults& defaults, Presenter present,
                      Options options, QObject* parent = nullptr);
    PackageKitUpdater(const QDBusConnection& systemBus, UserDefaults& defaults, Presenter present,
                      QObject* parent = nullptr);

    bool canCheckForUpdates() const override { return m_available && !m_checking; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    QDateTime lastUpdateCheckDate() const override;
    void checkForUpdates() override;

private:
    void probeAvailability();
    void setAvailable(bool available);
    void setChecking(bool checking);
    void scheduleAutomaticCheck();
    void startCheck(bool userInitiated);
    void resolveInstalled(bool userInitiated);
    void findUpdate(const QString& installedVersion, bool userInitiated);
    void finishCheck(const UpdateCheckOutcome& outcome, bool userInitiated);

    QDBusConnection m_bus;
    UserDefaults& m_defaults;
    Presenter m_present;
    Options m_options;
    QTimer m_timer;
    bool m_available = false;
    bool m_checking = false;
};
