/*
 * Runs a SettingsView on its own, without a RootView, over test ports that stand for the system. A
 * test sets the ports' starting state, calls open() to build the AppState and the page, then
 * clicks or changes a port and lets events run. Results are read from two sides: the labels,
 * colours and buttons on the page, and the values and call counters in the ports.
 */
#include "shell/SettingsView.h"
#include "app/AppState.h"
#include "app/UpdateManager.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/input-audio/KbdChip.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "ui/FSwitch.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Status = BatteryHelper::Status;

// The app and the page stay null until open(), so that a test can first set the state the page
// reads while it is built. The helpers below need an open page.
struct SettingsViewTest : ::testing::Test {
    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;
    std::unique_ptr<SettingsView> view;

    void open() {
        app = std::make_unique<AppState>(ports.ports());
        // Puts the app where the page belongs, so that the back button has a route to leave.
        app->setRoute(Route::settings());
        view = std::make_unique<SettingsView>(*app);
        // The page has no RootView around it here, so it gets the dark palette and a filled
        // background directly.
        view->setPalette(Theme::darkPalette());
        view->setAutoFillBackground(true);
        view->setFixedWidth(360);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        // Pending layout work has to finish before the height that the page needs at a width of
        // 360 is asked for.
        QApplication::processEvents();
        view->resize(360, view->heightForWidth(360));
    }

    // The texts a row shows, title first.
    QStringList rowTexts(const QString& name) const {
        QStringList texts;
        const QWidget* row = view->findChild<QWidget*>(name);
        for (const TextLabel* label : row->findChildren<TextLabel*>()) {
            // Leaves out labels the row keeps hidden, whether or not the row itself is on screen.
            // The named row must exist.
            if (label->isVisibleTo(row))
                texts << label->text();
        }
        return texts;
    }

    // Finds the first visible label with exactly this text, or null, which tests use to show that
    // a text is gone. Call it again after a change, since the label may have been replaced.
    TextLabel* label(const QString& text) const {
        for (TextLabel* label : view->findChildren<TextLabel*>()) {
            if (label->text() == text && label->isVisibleTo(view.get()))
                return label;
        }
        return nullptr;
    }

    // Flips the switch in the row with this title.
    void flip(const QString& title) {
        // Relies on the title label and the switch sharing a row: the label's direct parent is
        // searched for the switch.
        QWidget* row = label(title)->parentWidget();
        auto* toggle = row->findChild<FSwitch*>();
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_NE(toggle, nullptr);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QApplication::processEvents();
    }
};

} // namespace

const QString kNotInstalled =
    QStringLiteral("Not installed: the system bus can’t start it. It comes with the Quinble package.");

TEST_F(SettingsViewTest, HelperRowFollowsTheStatusReadAtBuild) {
    struct Case {
        Status status;
        QString subtitle;
        QColor tint;
        QString button; // empty: the check mark and no button
        int registerCalls;
        int loginItemsOpened;
    };
    // Approve is the one button expected here: a click on it opens the login items once and makes
    // no register call, hence 0 and 1.
    const QList<Case> cases = {
        {Status::enabled, "Installed", Theme::greenSoft, "", 0, 0},
        {Status::requiresApproval, "Needs approval", Theme::textMuted, "Approve", 0, 1},
        // The package installs the helper: no button here could.
        {Status::notRegistered, kNotInstalled, Theme::textMuted, "", 0, 0},
        {Status::notFound, kNotInstalled, Theme::textMuted, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtitle.toStdString());
        ports.batteryHelper.currentStatus = c.status;
        // The ports outlive each case, so the counters go back to zero or clicks from an earlier
        // case would be counted again.
        ports.batteryHelper.registerCalls = 0;
        ports.batteryHelper.loginItemsOpened = 0;
        open();
        EXPECT_EQ(rowTexts("helperRow"), (QStringList{"Charge-limit helper", c.subtitle}));
        EXPECT_EQ(label(c.subtitle)->color(), c.tint);
        auto* button = view->findChild<QWidget*>("helperRow")->findChild<QPushButton*>();
        EXPECT_EQ(button ? button->text() : QString(), c.button);
        // The two counters are compared only where there is a button to click.
        if (!button)
            continue;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(ports.batteryHelper.registerCalls, c.registerCalls);
        EXPECT_EQ(ports.batteryHelper.loginItemsOpened, c.loginItemsOpened);
    }
}

TEST_F(SettingsViewTest, HelperRowFollowsTheStatusLearnedInTheBackground) {
    ports.batteryHelper.currentStatus = Status::notFound;
    open();
    EXPECT_EQ(ports.batteryHelper.statusRefreshes, 1) << "opening the page asks the system again";
    EXPECT_EQ(rowTexts("helperRow").last(), kNotInstalled);

    // Changes the status while the page is open, unlike the plain assignment above, which comes
    // before open(). The row must follow without the page being opened again.
    ports.batteryHelper.changeStatus(Status::enabled);
    QApplication::processEvents();
    EXPECT_EQ(rowTexts("helperRow").last(), "Installed");
}

// A click is a press and a release on the same widget. If a tick rebuilt the page in between, the
// pressed switch would be gone and the click lost.
TEST_F(SettingsViewTest, AClickStraddlingKeepAwakeTicksLands) {
    open();
    app->keepAwake().setActive(true); // ticks every second
    QApplication::processEvents();
    // Read after Keep Awake is on, so the comparison at the end covers just the ticks and the
    // click.
    const int refreshes = ports.batteryHelper.statusRefreshes;
    QPointer<FSwitch> toggle = label("Launch Quinble at login")->parentWidget()->findChild<FSwitch*>();
    ASSERT_NE(toggle, nullptr);

    QTest::mousePress(toggle, Qt::LeftButton);
    for (int tick = 0; tick < 3; ++tick) {
        // Moves the test clock by one second, so three ticks pass without real waiting.
        ports.clock.advance(std::chrono::seconds(1));
        QApplication::processEvents();
        // Delivers queued deletions, so a switch replaced during a tick is really destroyed and
        // the QPointer shows it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_FALSE(toggle.isNull()) << "the page was rebuilt under the pointer";
    QTest::mouseRelease(toggle, Qt::LeftButton);
    QApplication::processEvents();

    EXPECT_TRUE(app->launchAtLogin());
    EXPECT_EQ(ports.batteryHelper.statusRefreshes, refreshes) << "no bus call per tick";
}

TEST_F(SettingsViewTest, TheMuteKeySaysWhenTheSystemDoesNotHoldIt) {
    open();
    EXPECT_EQ(rowTexts("muteRow"), QStringList{"Toggle mute"});
    // The refusal arrives after the page is open, so the row has to gain its second text
    // afterwards.
    ports.grabber.refuseLater(1); // mic mute registers first
    QApplication::processEvents();
    EXPECT_EQ(rowTexts("muteRow"), (QStringList{"Toggle mute", "Not registered"}));
}

// Each part falls back by itself: a missing version becomes 1.0 and a missing build becomes 1, so
// 0.1.0 without a build reads "Version 0.1.0 (1)".
TEST(SettingsVersionText, FallsBackForMissingValues) {
    EXPECT_EQ(settingsVersionText("2.3", "41"), "Version 2.3 (41)");
    EXPECT_EQ(settingsVersionText(std::nullopt, std::nullopt), "Version 1.0 (1)");
    EXPECT_EQ(settingsVersionText("0.1.0", std::nullopt), "Version 0.1.0 (1)");
}

TEST_F(SettingsViewTest, UpdateRowsFollowTheUpdateManager) {
    ports.updater.canCheck = false;
    open();
    EXPECT_NE(label("Not checked yet"), nullptr);
    auto* check = view->findChild<QAbstractButton*>("checkForUpdates");
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(label("Check for Updates")->color(), Theme::textMuted);
    // A disabled button swallows the click, so the counter must stay at 0.
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(ports.updater.checks, 0);

    ports.updater.changeCanCheck(true);
    ports.updater.changeLastCheck(QDateTime::currentDateTimeUtc().addSecs(-120));
    QApplication::processEvents();
    // Looked up again, because the update may have replaced the row and its button.
    check = view->findChild<QAbstractButton*>("checkForUpdates");
    ASSERT_TRUE(check->isEnabled());
    EXPECT_EQ(label("Check for Updates")->color(), Theme::textPrimary);
    EXPECT_EQ(label("Not checked yet"), nullptr);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(ports.updater.checks, 1);

    flip("Automatically check for updates");
    EXPECT_TRUE(ports.updater.automaticChecks);
    // One flip must cause exactly one write, not a second one when the row refreshes.
    EXPECT_EQ(ports.updater.automaticChecksWrites, 1);
}

TEST_F(SettingsViewTest, GeneralSwitchesWriteTheirProperties) {
    open();
    flip("Launch Quinble at login");
    EXPECT_TRUE(app->launchAtLogin());
    // The switch has to reach the login items port as well as the property in the app.
    EXPECT_TRUE(ports.loginItems.enabled);
    flip("Start Keep Awake on launch");
    EXPECT_TRUE(app->keepAwake().activateOnLaunch());
}

TEST_F(SettingsViewTest, BackReturnsToTheDashboardOnce) {
    open();
    QSignalSpy routes(app.get(), &AppState::routeChanged);
    // Takes the first button the search finds, so the test depends on the back button coming
    // before the others.
    auto* back = view->findChild<QAbstractButton*>();
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(app->route(), Route::dashboard());
    // Nothing replaces this page when the route changes, so the same button can be clicked again.
    // The app is already on the dashboard, and no second routeChanged may follow.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(routes.count(), 1);
}

TEST_F(SettingsViewTest, RendersThePage) {
    // This status gives the helper row its long subtitle, so the saved picture includes it.
    ports.batteryHelper.currentStatus = Status::notRegistered;
    open();
    ASSERT_NE(view->findChild<KbdChip*>(), nullptr);
    EXPECT_EQ(view->findChild<KbdChip*>()->text(), "Alt+Super+M");
    const QString path = QStringLiteral(QUINBLE_BINARY_DIR "/settings-page.png");
    ASSERT_TRUE(view->grab().save(path));
    EXPECT_EQ(view->width(), 360);
}
