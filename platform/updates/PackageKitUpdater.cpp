/*
 * Finds out whether an update of one package is on offer, and reports it without installing
 * anything. A check is a chain of transactions: startCheck() refreshes the package lists if the
 * user asked, resolveInstalled() looks up the installed version, findUpdate() searches the pending
 * updates and finishCheck() records and presents the outcome. The userInitiated flag travels down
 * the chain to decide what is shown. m_checking is set from the first step to the last so that
 * checks never overlap, and a single-shot timer starts the automatic ones.
 */
#include "platform/updates/PackageKitUpdater.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/updates/PackageKitTransaction.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kAutomaticChecksKey = QStringLiteral("updater.automaticChecks");
const QString kLastCheckKey = QStringLiteral("updater.lastCheckDate");
// PackageKit filter bit fields.
constexpr qulonglong kFilterNone = 1 << 1;
constexpr qulonglong kFilterInstalled = 1 << 2;

// Package ids are split at semicolons, counting from 0: "app;2.1;amd64;repo" has the name "app"
// and the version "2.1". A missing field comes back as an empty string.
QString packageName(const QString& packageId) {
    return packageId.section(u';', 0, 0);
}

QString packageVersion(const QString& packageId) {
    return packageId.section(u';', 1, 1);
}

} // namespace

PackageKitUpdater::PackageKitUpdater(const QDBusConnection& systemBus, UserDefaults& defaults,
                                     Presenter present, QObject* parent)
    : PackageKitUpdater(systemBus, defaults, std::move(present), Options(), parent) {}

PackageKitUpdater::PackageKitUpdater(const QDBusConnection& systemBus, UserDefaults& defaults,
                                     Presenter present, Options options, QObject* parent)
    : Updater(parent)
    , m_bus(systemBus)
    , m_defaults(defaults)
    , m_present(std::move(present))
    , m_options(std::move(options)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { startCheck(false); });
    // The answer arrives later through setAvailable(), which also arms the first automatic check,
    // so nothing is scheduled here.
    probeAvailability();
}

bool PackageKitUpdater::automaticallyChecksForUpdates() const {
    return defaultsBool(m_defaults, kAutomaticChecksKey, false);
}

void PackageKitUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
    if (enabled == automaticallyChecksForUpdates())
        return;
    m_defaults.setBool(kAutomaticChecksKey, enabled);
    emit automaticallyChecksForUpdatesChanged(enabled);
    // Serves both directions: it arms the timer when checks were turned on and stops it when they
    // were turned off. A check already running is not cancelled.
    scheduleAutomaticCheck();
}

QDateTime PackageKitUpdater::lastUpdateCheckDate() const {
    // With no stored date this is an invalid QDateTime, which scheduleAutomaticCheck() takes to
    // mean that a check is due at once.
    return m_defaults.date(kLastCheckKey).value_or(QDateTime());
}

void PackageKitUpdater::checkForUpdates() {
    if (canCheckForUpdates())
        startCheck(true);
}

// PackageKit is usually started on demand, so an activatable name counts as present.
void PackageKitUpdater::probeAvailability() {
    if (!m_bus.isConnected())
        return;
    const auto busCall = [](const QString& method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                              QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), method);
    };
    const QDBusMessage list = busCall(QStringLiteral("ListActivatableNames"));
    QDBusMessage owned = busCall(QStringLiteral("NameHasOwner"));
    owned << kService;
    // Two questions in turn: whether the service can be activated and, if it is not listed or the
    // call fails, whether it is already running. The second message is captured by value because
    // this function has returned by the time the first reply comes.
    auto* activatable = new QDBusPendingCallWatcher(m_bus.asyncCall(list), this);
    connect(activatable, &QDBusPendingCallWatcher::finished, this, [this, owned](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> names = *w;
        if (!names.isError() && names.value().contains(kService)) {
            setAvailable(true);
            return;
        }
        auto* running = new QDBusPendingCallWatcher(m_bus.asyncCall(owned), this);
        connect(running, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* r) {
            r->deleteLater();
            const QDBusPendingReply<bool> hasOwner = *r;
            setAvailable(!hasOwner.isError() && hasOwner.value());
        });
    });
}

void PackageKitUpdater::setAvailable(bool available) {
    // canCheckForUpdates() is compared before and after the change, so the signal goes out only
    // when its answer really flips.
    const bool couldCheck = canCheckForUpdates();
    m_available = available;
    if (canCheckForUpdates() != couldCheck)
        emit canCheckForUpdatesChanged(canCheckForUpdates());
    scheduleAutomaticCheck();
}

void PackageKitUpdater::setChecking(bool checking) {
    const bool couldCheck = canCheckForUpdates();
    m_checking = checking;
    if (canCheckForUpdates() != couldCheck)
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

// The next automatic check is due one interval after the last check, at once if that has passed.
void PackageKitUpdater::scheduleAutomaticCheck() {
    // A running check also stops the timer; finishCheck() comes back here once m_checking is
    // cleared.
    if (!m_available || !automaticallyChecksForUpdates() || m_checking) {
        m_timer.stop();
        return;
    }
    const QDateTime last = lastUpdateCheckDate();
    qint64 delay = 0;
    if (last.isValid())
        delay = m_options.now().msecsTo(last.addMSecs(m_options.checkInterval.count()));
    // With a 24 h interval and a last check 30 h ago the difference is -6 h, which becomes 0. A
    // last check dated 10 h in the future, as after the clock was set back, would give 34 h and is
    // held to 24 h.
    m_timer.start(std::chrono::milliseconds(std::clamp<qint64>(delay, 0, m_options.checkInterval.count())));
}

void PackageKitUpdater::startCheck(bool userInitiated) {
    if (m_checking)
        return;
    // A check by hand takes the place of the pending automatic one; finishCheck() arms the timer
    // again.
    m_timer.stop();
    setChecking(true);
    if (!userInitiated) {
        // Background checks use the package lists as the system last refreshed them.
        resolveInstalled(false);
        return;
    }
    // The transaction owns itself and can outlive this object, so the callback must test the
    // pointer before touching any member. The later steps do the same.
    QPointer<PackageKitUpdater> self(this);
    PackageKitTransaction::run(
        m_bus, QStringLiteral("RefreshCache"), {false}, m_options.transactionTimeout,
        [self](const PackageKitTransaction::Result& result) {
            if (!self)
                return;
            // Stale lists cannot tell of a new release: the check failed.
            if (!result.succeeded) {
                // The flag is a fixed true here and below because automatic checks have already
                // returned above.
                self->finishCheck({UpdateCheckOutcome::Kind::failed, {}, result.error}, true);
                return;
            }
            self->resolveInstalled(true);
        });
}

void PackageKitUpdater::resolveInstalled(bool userInitiated) {
    QPointer<PackageKitUpdater> self(this);
    // fromValue() keeps the 64-bit unsigned type of the filter, which becomes part of the D-Bus
    // call's signature.
    const QVariantList arguments = {QVariant::fromValue(kFilterInstalled),
                                    QStringList{m_options.packageName}};
    PackageKitTransaction::run(
        m_bus, QStringLiteral("Resolve"), arguments, m_options.transactionTimeout,
        [self, userInitiated](const PackageKitTransaction::Result& result) {
            if (!self)
                return;
            if (!result.succeeded) {
                self->finishCheck({UpdateCheckOutcome::Kind::failed, {}, result.error}, userInitiated);
                return;
            }
            for (const QString& id : result.packageIds) {
                // Names must match exactly, and the first match supplies the installed version.
                if (packageName(id) == self->m_options.packageName) {
                    self->findUpdate(packageVersion(id), userInitiated);
                    return;
                }
            }
            // A successful lookup without a match is an outcome of its own, not a failure, so
            // finishCheck() still records the date.
            self->finishCheck({UpdateCheckOutcome::Kind::notInstalled, {}, {}}, userInitiated);
        });
}

void PackageKitUpdater::findUpdate(const QString& installedVersion, bool userInitiated) {
    QPointer<PackageKitUpdater> self(this);
    PackageKitTransaction::run(
        m_bus, QStringLiteral("GetUpdates"), {QVariant::fromValue(kFilterNone)}, m_options.transactionTimeout,
        [self, installedVersion, userInitiated](const PackageKitTransaction::Result& result) {
            if (!self)
                return;
            if (!result.succeeded) {
                self->finishCheck({UpdateCheckOutcome::Kind::failed, {}, result.error}, userInitiated);
                return;
            }
            // The list covers the pending updates of the whole system, so it is searched for this
            // one package. The outcome carries the new version when there is an update and the
            // installed version when there is none.
            for (const QString& id : result.packageIds) {
                if (packageName(id) == self->m_options.packageName) {
                    self->finishCheck({UpdateCheckOutcome::Kind::updateAvailable, packageVersion(id), {}},
                                      userInitiated);
                    return;
                }
            }
            self->finishCheck({UpdateCheckOutcome::Kind::upToDate, installedVersion, {}}, userInitiated);
        });
}

void PackageKitUpdater::finishCheck(const UpdateCheckOutcome& outcome, bool userInitiated) {
    if (outcome.kind == UpdateCheckOutcome::Kind::failed) {
        appLog("Update check failed: " + outcome.detail, "ERROR");
    } else {
        const QDateTime now = m_options.now();
        // Only a check that ran to its end moves the date; a failed one leaves the previous date
        // standing.
        m_defaults.setDate(kLastCheckKey, now);
        emit lastUpdateCheckDateChanged(now);
    }
    // Has to precede both steps below: the presenter may then start another check, and
    // scheduleAutomaticCheck() would refuse to arm the timer while m_checking is set.
    setChecking(false);
    // An automatic check speaks up only about an available update; its other outcomes stay silent,
    // while a user who asked is told of any result.
    if (m_present && (userInitiated || outcome.kind == UpdateCheckOutcome::Kind::updateAvailable))
        m_present(outcome);
    // A failed automatic check is retried after a full interval rather than at once.
    if (outcome.kind == UpdateCheckOutcome::Kind::failed && !userInitiated && automaticallyChecksForUpdates())
        m_timer.start(m_options.checkInterval);
    else
        scheduleAutomaticCheck();
}
