/*
 * Checks how UpdateManager mirrors an updater and passes the user's choices on to it, with a fake
 * updater that counts writes and checks. State set on the fake before makeManager is picked up at
 * creation; afterwards the change functions alter it and announce it, as a real updater would. The
 * recurring concern is the loop between the two: a user's switch is written to the updater, whose
 * echo must not cause another write or another change signal.
 */
#include "app/UpdateManager.h"
#include "support/FakeUpdater.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace {

// A fixed present, so that the relative phrases below do not depend on when the tests run.
const QDateTime kNow = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26), Qt::UTC);

// Each test keeps its manager in a local variable, so the manager is gone before the updater it
// was given.
struct UpdateManagerFixture : ::testing::Test {
    FakeUpdater updater;

    std::unique_ptr<UpdateManager> makeManager() {
        return std::make_unique<UpdateManager>(updater, [] { return kNow; });
    }
};

} // namespace

TEST_F(UpdateManagerFixture, MirrorsTheUpdaterAtCreation) {
    updater.canCheck = true;
    updater.automaticChecks = true;
    updater.lastCheck = kNow.addDays(-1);
    const auto manager = makeManager();
    EXPECT_TRUE(manager->canCheckForUpdates());
    EXPECT_TRUE(manager->automaticallyChecksForUpdates());
    EXPECT_EQ(manager->lastUpdateCheckDate(), kNow.addDays(-1));
    EXPECT_EQ(updater.automaticChecksWrites, 0);
}

TEST_F(UpdateManagerFixture, UserSwitchWritesOnceAndItsEchoChangesNothing) {
    updater.automaticChecks = true;
    const auto manager = makeManager();
    QSignalSpy changes(manager.get(), &UpdateManager::changed);

    manager->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater.automaticChecks);
    EXPECT_EQ(updater.automaticChecksWrites, 1);
    EXPECT_EQ(changes.count(), 1);

    // The updater's own notification of the value it was given.
    emit updater.automaticallyChecksForUpdatesChanged(false);
    EXPECT_EQ(updater.automaticChecksWrites, 1);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(UpdateManagerFixture, UpdaterChangesAreMirroredWithoutWritingBack) {
    const auto manager = makeManager();
    QSignalSpy changes(manager.get(), &UpdateManager::changed);
    updater.changeAutomaticChecks(true);
    updater.changeCanCheck(false);
    updater.changeLastCheck(kNow);
    EXPECT_TRUE(manager->automaticallyChecksForUpdates());
    EXPECT_FALSE(manager->canCheckForUpdates());
    EXPECT_EQ(manager->lastUpdateCheckDate(), kNow);
    // One signal for each of the three announcements, and no write, since the values came from the
    // updater itself.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(updater.automaticChecksWrites, 0);
}

// Echoes that arrive after the user flipped the switch twice must not undo the last flip.
TEST_F(UpdateManagerFixture, LateEchoesOfTwoFlipsLeaveTheUsersLastChoice) {
    updater.automaticChecks = true;
    // Holds the echoes back until the event loop runs, so both flips are made before the first
    // echo arrives.
    updater.deferNotifications = true;
    const auto manager = makeManager();

    manager->setAutomaticallyChecksForUpdates(false);
    manager->setAutomaticallyChecksForUpdates(true);
    // The echo of false comes in while the user's choice is already true; following it would turn
    // the switch back or write a third time.
    QCoreApplication::processEvents();

    EXPECT_EQ(updater.automaticChecksWrites, 2);
    EXPECT_TRUE(updater.automaticChecks);
    EXPECT_TRUE(manager->automaticallyChecksForUpdates());
}

TEST_F(UpdateManagerFixture, CheckNowChecksOnlyWhenTheUpdaterCan) {
    updater.canCheck = false;
    const auto manager = makeManager();
    // Setting the field emits no signal, so the manager can learn of this date only by reading the
    // updater again, which the refused check does not do.
    updater.lastCheck = kNow; // not yet announced
    manager->checkNow();
    EXPECT_EQ(updater.checks, 0);
    EXPECT_EQ(manager->lastUpdateCheckDate(), std::nullopt);

    updater.changeCanCheck(true);
    manager->checkNow();
    EXPECT_EQ(updater.checks, 1);
    // checkNow refreshes the mirrors from the updater.
    EXPECT_EQ(manager->lastUpdateCheckDate(), kNow);
}

TEST_F(UpdateManagerFixture, LastCheckedTextIsARelativePhraseInTheUsersLanguage) {
    UErrorCode status = U_ZERO_ERROR;
    // The phrases follow ICU's default locale, which belongs to the whole process; without this
    // the expected texts would depend on the machine's language.
    icu::Locale::setDefault(icu::Locale("en"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const auto manager = makeManager();
    EXPECT_EQ(manager->lastCheckedText(), "Not checked yet");

    // The largest unit that fits is used and the rest is cut off: 150 seconds give 2 minutes, 15
    // days give 2 weeks, 14 months give 1 year, and 90 seconds ahead give "in 1 minute".
    const QList<std::pair<QDateTime, QString>> cases = {
        {kNow.addSecs(-3600), "1 hour ago"}, {kNow.addSecs(-2 * 60 - 30), "2 minutes ago"},
        {kNow.addDays(-3), "3 days ago"},    {kNow.addDays(-15), "2 weeks ago"},
        {kNow.addMonths(-14), "1 year ago"}, {kNow, "0 seconds ago"},
        {kNow.addSecs(-1), "1 second ago"},  {kNow.addSecs(90), "in 1 minute"},
    };
    for (const auto& [date, text] : cases) {
        updater.changeLastCheck(date);
        EXPECT_EQ(manager->lastCheckedText().toStdString(), text.toStdString());
    }
}
