#include "platform/links/XdgOpenLinkOpener.h"
#include "support/ClientWindow.h"
#include "support/DockWindow.h"
#include "support/Eventually.h"
#include "support/FakeXdgOpen.h"
#include "support/Pager.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/WindowProbe.h"
#include "support/XTestClient.h"
#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingAlertView.h"
#include "tools/sessions/MeetingButton.h"
#include "tools/sessions/MeetingsTool.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr quint32 kAllDesktops = 0xFFFFFFFF;
// X key codes of "ls -la docs" and Return on a US keyboard: letters, spaces, a dash.
const QList<quint8> kLine = {46, 39, 65, 20, 46, 38, 65, 40, 32, 54, 39, 36};

// Types the keys one by one at a typist's pace, about eight a second, the event loop running between.
void type(XTestClient& keyboard, const QList<quint8>& keys) {
    for (const quint8 key : keys) {
        keyboard.tap({}, key);
        QTest::qWait(120);
    }
}

// The alert on a display of two monitors with a top bar on the first, the tool on fakes but for the
// link opener, which runs the (recording) xdg-open first on PATH.
class MeetingAlertX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test display has two monitors";
        ASSERT_TRUE(dock.waitForWorkArea());
        // With no window active the alert goes where the pointer is: on the primary monitor here.
        ASSERT_TRUE(keyboard.isConnected());
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        keyboard.movePointer(primary.center().x(), primary.center().y());
        ports.defaults->setBool("meet.alert", false); // alerts come only when the test fires them
        ports.defaults->setBool("meet.autoOpen", false);
        tool = std::make_unique<MeetingsTool>(ports.portsWith(opener));
    }

    MeetingEvent meeting(const QString& title, std::optional<QString> url) {
        const QDateTime start = ports.clock.now().addSecs(60);
        return MeetingEvent{title, title, start, start.addSecs(1800), std::move(url), 2, QColor(10, 132, 255),
                            {},    title};
    }
    QList<MeetingAlertView*> shownAlerts() const {
        QList<MeetingAlertView*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<MeetingAlertView*>(widget); alert && alert->isVisible())
                shown.append(alert);
        }
        return shown;
    }
    MeetingAlertView* alert() const { return tool->alertController().window(); }
    void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
    bool closed() {
        return eventually([&] { return !alert() && shownAlerts().isEmpty(); });
    }

    TempLogFolder logs;
    XTestClient keyboard;
    FakeXdgOpen xdgOpen;
    XdgOpenLinkOpener opener;
    DockWindow dock{QGuiApplication::primaryScreen()->geometry()};
    TestPorts ports;
    std::unique_ptr<MeetingsTool> tool;
    WindowProbe probe;
};

} // namespace

TEST_F(MeetingAlertX11Test, ANewerAlertReplacesTheOldOneAndCoversThePrimaryMonitorWithItsBar) {
    tool->fire(meeting("Older", "https://zoom.us/j/1"));
    ASSERT_NE(alert(), nullptr);
    const auto olderId = static_cast<xcb_window_t>(alert()->winId());
    tool->fire(meeting("Newer", "https://zoom.us/j/2"));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->meeting().title, "Newer");

    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const auto id = static_cast<xcb_window_t>(alert()->winId());
    EXPECT_TRUE(eventually([&] { return probe.rootRect(id) == primary; }))
        << probe.rootRect(id).x() << "," << probe.rootRect(id).y() << " " << probe.rootRect(id).width() << "x"
        << probe.rootRect(id).height();
    EXPECT_TRUE(eventually([&] {
        return probe.cardinals(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL) == QList<quint32>{kAllDesktops};
    }));
    EXPECT_TRUE(
        probe.cardinals(id, "_NET_WM_STATE", XCB_ATOM_ATOM).contains(probe.atom("_NET_WM_STATE_FULLSCREEN")));
    // The older window is gone from the server, not just hidden (once the event loop has deleted it).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(eventually([&] { return probe.rootRect(olderId).isNull(); }));
    EXPECT_EQ(shownAlerts().size(), 1);
}

// With four desktops, fired while the user works on the first (where xfwm4 used to put the alert on the
// last) or on another: the alert is on every desktop, shown above the user's window wherever the user
// turns.
TEST_F(MeetingAlertX11Test, TheAlertIsSeenOnEveryDesktop) {
    Pager pager;
    ASSERT_TRUE(pager.setCount(4));
    ClientWindow user;
    ASSERT_TRUE(user.waitUntilManaged());
    ASSERT_TRUE(user.activate());
    for (const quint32 desktop : {0u, 2u}) {
        SCOPED_TRACE(desktop);
        ASSERT_TRUE(pager.switchTo(desktop));
        tool->fire(meeting("Standup", "https://zoom.us/j/1"));
        ASSERT_NE(alert(), nullptr);
        const auto id = static_cast<xcb_window_t>(alert()->winId());
        EXPECT_TRUE(eventually([&] { return pager.desktopOf(id) == Pager::allDesktops; }))
            << "on desktop " << pager.desktopOf(id).value_or(0);
        EXPECT_TRUE(eventually([&] { return pager.isViewable(id); }));
        if (desktop == 0) {
            EXPECT_TRUE(pager.isAbove(id, user.id()));
        }
        ASSERT_TRUE(pager.switchTo(1));
        EXPECT_TRUE(pager.isViewable(id));
        click(alert()->dismissButton());
        EXPECT_TRUE(closed());
    }
    pager.switchTo(0);
}

// Another window activated after the alert came up (an app starting at login, a script, Alt+Tab) ends up
// under it: the alert stays above every window until it is dismissed or snoozed.
TEST_F(MeetingAlertX11Test, AWindowActivatedAfterTheAlertStaysUnderIt) {
    Pager pager;
    for (const bool snooze : {false, true}) {
        SCOPED_TRACE(snooze ? "snoozed" : "dismissed");
        tool->fire(meeting("Standup", "https://zoom.us/j/1"));
        ASSERT_NE(alert(), nullptr);
        const auto id = static_cast<xcb_window_t>(alert()->winId());
        ASSERT_TRUE(eventually([&] { return pager.isViewable(id); }));
        ClientWindow later;
        ASSERT_TRUE(later.waitUntilManaged());
        for (int activation = 0; activation < 2; ++activation) {
            // Awaited until the window is active, which a kept-on-top alert may undo before it is seen:
            // only where nothing takes the focus back does the wait tell that the request was handled.
            later.activate();
            EXPECT_TRUE(eventually([&] { return pager.isAbove(id, later.id()); }))
                << "activation " << activation;
        }
        click(snooze ? alert()->snoozeButton() : alert()->dismissButton());
        EXPECT_TRUE(closed());
    }
}

TEST_F(MeetingAlertX11Test, JoinHandsExactlyTheLinkToXdgOpenAndCloses) {
    tool->fire(meeting("Standup", "https://us02web.zoom.us/j/81234567890?pwd=a%20b"));
    ASSERT_NE(alert(), nullptr);
    ASSERT_TRUE(alert()->joinButton()->isEnabled());
    click(alert()->joinButton());
    EXPECT_EQ(xdgOpen.arguments(5000), QStringList{"https://us02web.zoom.us/j/81234567890?pwd=a%20b"});
    EXPECT_TRUE(closed());
}

TEST_F(MeetingAlertX11Test, SnoozeAndDismissClose) {
    tool->fire(meeting("Review", "https://meet.google.com/abc"));
    click(alert()->snoozeButton());
    EXPECT_TRUE(closed());
    tool->fire(meeting("Review", "https://meet.google.com/abc"));
    click(alert()->dismissButton());
    EXPECT_TRUE(closed());
    EXPECT_TRUE(xdgOpen.arguments(0).isEmpty());
}

// Two alerts at once: the one covered is not lost. Dismissing the alert on screen shows the other, as a
// window of its own on the primary monitor; snoozing that one leaves nothing on screen.
TEST_F(MeetingAlertX11Test, AnsweringTheAlertOnScreenShowsTheOneItCovered) {
    tool->fire(meeting("First", "https://zoom.us/j/1"));
    tool->fire(meeting("Second", "https://zoom.us/j/2"));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->meeting().title, "Second");
    click(alert()->dismissButton());
    ASSERT_TRUE(eventually([&] { return alert() && shownAlerts() == QList<MeetingAlertView*>{alert()}; }));
    EXPECT_EQ(alert()->meeting().title, "First");
    const auto id = static_cast<xcb_window_t>(alert()->winId());
    EXPECT_TRUE(
        eventually([&] { return probe.rootRect(id) == QGuiApplication::primaryScreen()->geometry(); }));
    click(alert()->snoozeButton());
    EXPECT_TRUE(closed());
}

TEST_F(MeetingAlertX11Test, ALinkOfAnotherSchemeNeverReachesXdgOpen) {
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "ssh://host"}) {
        tool->fire(meeting("Odd", QString::fromLatin1(link)));
        ASSERT_NE(alert(), nullptr);
        EXPECT_FALSE(alert()->joinButton()->isEnabled()) << link;
        tool->join(alert()->meeting());
        EXPECT_TRUE(closed()) << link;
    }
    EXPECT_TRUE(xdgOpen.arguments(500).isEmpty());
}

// The user types in another window (a terminal) while the alert comes and for a while after it is on
// screen: every key reaches that window, and none joins, snoozes or dismisses (without a link, Space
// would press Snooze). The alert is on top all the same.
TEST_F(MeetingAlertX11Test, KeysTypedInAnotherWindowAsTheAlertComesReachThatWindowAndAnswerNothing) {
    Pager pager;
    for (const bool withLink : {true, false}) {
        SCOPED_TRACE(withLink ? "with a link" : "without a link");
        ClientWindow terminal;
        ASSERT_TRUE(terminal.waitUntilManaged());
        ASSERT_TRUE(terminal.activate());
        const int before = terminal.keyPresses();
        type(keyboard, kLine.mid(0, 3));
        tool->fire(
            meeting("Standup", withLink ? std::optional<QString>("https://zoom.us/j/1") : std::nullopt));
        MeetingAlertView* shown = alert();
        ASSERT_NE(shown, nullptr);
        const auto id = static_cast<xcb_window_t>(shown->winId());
        type(keyboard, kLine.mid(3));
        EXPECT_TRUE(eventually([&] { return pager.isViewable(id) && pager.isAbove(id, terminal.id()); }));
        type(keyboard, kLine + kLine);
        EXPECT_TRUE(eventually([&] { return terminal.keyPresses() - before == 3 * kLine.size(); }))
            << terminal.keyPresses() - before << " of " << 3 * kLine.size() << " keys reached the terminal";
        ASSERT_EQ(alert(), shown) << "a key answered the alert";
        EXPECT_TRUE(pager.isAbove(id, terminal.id()));
        click(alert()->dismissButton());
        EXPECT_TRUE(closed());
    }
    EXPECT_TRUE(xdgOpen.arguments(0).isEmpty());
}

// With the alert on screen the user turns to another window (Alt+Tab) and types a line: the line
// arrives whole while the alert comes back over the window.
TEST_F(MeetingAlertX11Test, ALineTypedAfterTurningToAnotherWindowArrivesWhole) {
    Pager pager;
    ClientWindow terminal;
    ASSERT_TRUE(terminal.waitUntilManaged());
    tool->fire(meeting("Standup", "https://zoom.us/j/1"));
    ASSERT_NE(alert(), nullptr);
    const auto id = static_cast<xcb_window_t>(alert()->winId());
    ASSERT_TRUE(eventually([&] { return pager.isViewable(id); }));
    ASSERT_TRUE(terminal.activate());
    const int before = terminal.keyPresses();
    type(keyboard, kLine);
    EXPECT_TRUE(eventually([&] { return terminal.keyPresses() - before == kLine.size(); }))
        << terminal.keyPresses() - before << " of " << kLine.size() << " keys reached the terminal";
    EXPECT_TRUE(eventually([&] { return pager.isAbove(id, terminal.id()); }));
    ASSERT_NE(alert(), nullptr) << "a key answered the alert";
    click(alert()->dismissButton());
    EXPECT_TRUE(closed());
    EXPECT_TRUE(xdgOpen.arguments(0).isEmpty());
}

// On two monitors the alert covers the one the user works on, where the active window is; keys typed
// there reach that window.
TEST_F(MeetingAlertX11Test, TheAlertCoversTheMonitorOfTheActiveWindow) {
    for (QScreen* screen : QGuiApplication::screens()) {
        SCOPED_TRACE(screen->name().toStdString());
        const QRect monitor = screen->geometry();
        ClientWindow::Options options;
        options.rect = QRect(monitor.topLeft() + QPoint(200, 200), QSize(400, 300));
        ClientWindow terminal(options);
        ASSERT_TRUE(terminal.waitUntilManaged());
        ASSERT_TRUE(terminal.activate());
        tool->fire(meeting("Standup", "https://zoom.us/j/1"));
        ASSERT_NE(alert(), nullptr);
        const auto id = static_cast<xcb_window_t>(alert()->winId());
        EXPECT_TRUE(eventually([&] { return probe.rootRect(id) == monitor; }))
            << probe.rootRect(id).x() << "," << probe.rootRect(id).y();
        const int before = terminal.keyPresses();
        type(keyboard, kLine);
        EXPECT_TRUE(eventually([&] { return terminal.keyPresses() - before == kLine.size(); }));
        ASSERT_NE(alert(), nullptr) << "a key answered the alert";
        click(alert()->dismissButton());
        EXPECT_TRUE(closed());
    }
}
