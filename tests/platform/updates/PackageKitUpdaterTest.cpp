/*
 * Drives the updater against a mocked PackageKit on a private bus, so neither the system's
 * packages nor its settings are touched. Each test picks Python snippets that decide how the
 * mock's transactions answer, installs them with startPackageKit, and then makes the updater.
 * Results come back through the event loop: outcomes gather in a list, and the calls logged by the
 * mock show which transactions ran and in what order. The clock is a fixture field that stands
 * still, so check dates can be compared exactly.
 */
#include "platform/updates/PackageKitUpdater.h"
#include "core/UserDefaults.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kService = "org.freedesktop.PackageKit";
const QString kPath = "/org/freedesktop/PackageKit";
const QDateTime kNow = QDateTime(QDate(2026, 5, 4), QTime(9, 30), Qt::UTC);

// Python for the transaction methods of the mock; `args` are the call's arguments.
const char* kFinish = "self.EmitSignal('', 'Finished', 'uu', [1, 3])";
// Names the installed version only for the expected filter and exactly this one package; any other
// request finishes without a package, which reads as not installed.
const char* kResolveInstalled = R"(if args[0] == 4 and list(args[1]) == ['quinble']:
    self.EmitSignal('', 'Package', 'uss', [1, 'quinble;0.1.0;amd64;installed:debian', 'Quinble'])
self.EmitSignal('', 'Finished', 'uu', [1, 3]))";
// The other package comes first and has the higher version, so the updater has to choose by name:
// 0.2.0 is right, 9.0 is not.
const char* kUpdateAvailable = R"(if args[0] == 2:
    self.EmitSignal('', 'Package', 'uss', [5, 'libquinble-extra;9.0;amd64;debian', 'Other'])
    self.EmitSignal('', 'Package', 'uss', [5, 'quinble;0.2.0;amd64;debian', 'Quinble'])
self.EmitSignal('', 'Finished', 'uu', [1, 3]))";
const char* kOtherUpdatesOnly =
    R"(self.EmitSignal('', 'Package', 'uss', [5, 'libquinble-extra;9.0;amd64;debian', 'Other'])
self.EmitSignal('', 'Finished', 'uu', [1, 3]))";
// The error arrives before the closing signal, whose first number also differs from the successful
// 1.
const char* kNoNetwork = R"(self.EmitSignal('', 'ErrorCode', 'us', [7, 'Cannot reach the package server'])
self.EmitSignal('', 'Finished', 'uu', [2, 3]))";

QString pythonString(const QString& code) {
    QString quoted = code;
    // Backslashes go first; done later, they would double the ones added for quotes and line
    // breaks.
    quoted.replace("\\", "\\\\").replace("'", "\\'").replace("\n", "\\n");
    return "'" + quoted + "'";
}

struct PackageKitUpdaterFixture : ::testing::Test {
    PrivateBus bus;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    QList<UpdateCheckOutcome> shown;
    QDateTime now = kNow;

    void SetUp() override { ASSERT_TRUE(bus.start()); }

    // A PackageKit whose every transaction answers with the given methods.
    void startPackageKit(const char* resolve, const char* getUpdates, const char* refresh = kFinish) {
        ASSERT_TRUE(bus.startMock(kService, kPath, kService));
        // Runs inside the mock on each CreateTransaction call. Counting the transaction objects
        // already there gives the next number, so paths run t1, t2, t3 and transactionMethods can
        // walk them. The value left in ret is the method's reply. "%d" is passed for %2 so that
        // Python, not Qt, fills in the number, and the single arg call with all five values keeps
        // percent signs in the inserted snippets from being replaced in turn.
        const QString code =
            QString(R"(n = sum(1 for p in objects if p.startswith('%1/t')) + 1
path = '%1/t%2' % n
self.AddObject(path, 'org.freedesktop.PackageKit.Transaction', {}, [
    ('RefreshCache', 'b', '', %3),
    ('Resolve', 'tas', '', %4),
    ('GetUpdates', 't', '', %5),
])
ret = dbus.ObjectPath(path))")
                .arg(kPath, "%d", pythonString(refresh), pythonString(resolve), pythonString(getUpdates));
        const QDBusMessage reply =
            bus.mockCall(kService, kPath, "AddMethod", {kService, "CreateTransaction", "", "o", code});
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    std::unique_ptr<PackageKitUpdater>
    makeUpdater(std::chrono::milliseconds interval = std::chrono::hours(24)) {
        PackageKitUpdater::Options options;
        options.checkInterval = interval;
        options.transactionTimeout = std::chrono::seconds(10);
        // Read anew at each call, so a test that changes the field moves the updater's clock.
        options.now = [this] { return now; };
        return std::make_unique<PackageKitUpdater>(
            bus.connection(), *defaults, [this](const UpdateCheckOutcome& outcome) { shown.append(outcome); },
            options);
    }

    // The methods run on the mock's transactions, in order.
    QStringList transactionMethods() {
        QStringList methods;
        for (int n = 1;; ++n) {
            const QDBusMessage calls =
                bus.mockCall(kService, QString("%1/t%2").arg(kPath).arg(n), "GetCalls", {});
            // The first number without an object answers with an error, which ends the walk; with
            // no transactions at all the list is empty.
            if (calls.type() == QDBusMessage::ErrorMessage)
                return methods;
            const QDBusArgument list = calls.arguments().at(0).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                quint64 time = 0;
                QString method;
                // Time and method must be read in this order; the call's arguments follow them and
                // are left unread.
                list.beginStructure();
                list >> time >> method;
                list.endStructure();
                methods << method;
            }
            list.endArray();
        }
    }
};

} // namespace

TEST_F(PackageKitUpdaterFixture, WithoutPackageKitNoCheckCanStart) {
    const auto updater = makeUpdater();
    updater->setAutomaticallyChecksForUpdates(true);
    // Leaves time for an automatic check to start, so that the absence of one means something.
    QTest::qWait(300);
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->checkForUpdates();
    QTest::qWait(100);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(updater->lastUpdateCheckDate().isValid());
}

struct OutcomeCase {
    const char* resolve;
    const char* getUpdates;
    UpdateCheckOutcome::Kind kind;
    QString version;
    QString detail;
    // Last, so that cases with a successful refresh can leave it out.
    const char* refresh = kFinish;
};

struct UsersCheck : PackageKitUpdaterFixture, ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(UsersCheck, RefreshesTheListsAndReportsTheOutcome) {
    const OutcomeCase& c = GetParam();
    startPackageKit(c.resolve, c.getUpdates, c.refresh);
    const auto updater = makeUpdater();
    // The updater learns over the bus that PackageKit is there, so it may not be ready straight
    // after construction.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->canCheckForUpdates(); }, 5000));

    updater->checkForUpdates();
    // No events are processed between the two calls, so the check must count as running before
    // checkForUpdates returns.
    EXPECT_FALSE(updater->canCheckForUpdates()); // while the check runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000));

    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, c.kind);
    EXPECT_EQ(shown[0].version, c.version);
    EXPECT_EQ(shown[0].detail, c.detail);
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_EQ(transactionMethods().first(), "RefreshCache");
    // A failed check is no check: the last check date stays as it was.
    const bool failed = c.kind == UpdateCheckOutcome::Kind::failed;
    // The defaults start empty, so after a failure the date is still the invalid one.
    EXPECT_EQ(updater->lastUpdateCheckDate(), failed ? QDateTime() : kNow);
    EXPECT_EQ(defaults->date("updater.lastCheckDate"), failed ? std::nullopt : std::optional(kNow));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UsersCheck,
    ::testing::Values(OutcomeCase{kResolveInstalled, kUpdateAvailable,
                                  UpdateCheckOutcome::Kind::updateAvailable, "0.2.0", ""},
                      OutcomeCase{kResolveInstalled, kOtherUpdatesOnly, UpdateCheckOutcome::Kind::upToDate,
                                  "0.1.0", ""},
                      OutcomeCase{kFinish, kUpdateAvailable, UpdateCheckOutcome::Kind::notInstalled, "", ""},
                      OutcomeCase{kResolveInstalled, kNoNetwork, UpdateCheckOutcome::Kind::failed, "",
                                  "Cannot reach the package server"},
                      // Lists that could not be refreshed cannot tell of a new release.
                      OutcomeCase{kResolveInstalled, kUpdateAvailable, UpdateCheckOutcome::Kind::failed, "",
                                  "Cannot reach the package server", kNoNetwork}));

TEST_F(PackageKitUpdaterFixture, AutomaticChecksRunWhenDueWithoutRefreshingAndAnnounceOnlyUpdates) {
    startPackageKit(kResolveInstalled, kOtherUpdatesOnly);
    defaults->setBool("updater.automaticChecks", true);
    // Two days back against a 24 hour interval makes a check due at once. Both settings must be in
    // place before the updater is made.
    defaults->setDate("updater.lastCheckDate", kNow.addDays(-2));
    const auto updater = makeUpdater();
    // The date moves to the present only when a check succeeds, so it marks the end of one that
    // shows the user nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->lastUpdateCheckDate() == kNow; }, 10000));
    EXPECT_TRUE(shown.isEmpty());
    // One transaction for each method, and no RefreshCache, unlike a check the user asks for.
    EXPECT_EQ(transactionMethods(), (QStringList{"Resolve", "GetUpdates"}));

    // Switched off, nothing more runs; switched on again, the next check waits for its interval.
    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(defaultsBool(*defaults, "updater.automaticChecks", true));
    // The last check is now dated kNow and the clock has not moved, so none of the 24 hours has
    // passed and the count must stay at two.
    updater->setAutomaticallyChecksForUpdates(true);
    QTest::qWait(200);
    EXPECT_EQ(transactionMethods().size(), 2);
}

TEST_F(PackageKitUpdaterFixture, AnAutomaticCheckThatFindsAnUpdateTellsTheUser) {
    startPackageKit(kResolveInstalled, kUpdateAvailable);
    // No earlier check is recorded here, and the short interval keeps the wait brief.
    const auto updater = makeUpdater(std::chrono::milliseconds(50));
    updater->setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown[0].kind, UpdateCheckOutcome::Kind::updateAvailable);
    EXPECT_EQ(shown[0].version, "0.2.0");
}
