// The application in a real GNOME Shell session on Wayland (headless) with the AppIndicator extension,
// the tray most GNOME users have (Ubuntu's default, common on Debian): its icon in the top bar, the
// shell's menu that a click on it opens, and the panel that menu opens. Two monitors, the primary
// (with the top bar) on the left, as on a laptop with a screen beside it; the meeting alert comes in it
// too, while the user types on the other monitor. One session serves every test.
#include "support/AppLaunch.h"
#include "support/Eventually.h"
#include "support/FakeXdgOpen.h"
#include "support/GnomeShellSession.h"

#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("org.quinble.Quinble");
const QString kPanel = QStringLiteral("Quinble");
const QString kExtension = QStringLiteral("ubuntu-appindicators@ubuntu.com");
const QString kOther = QStringLiteral("Notes");
const QString kXWindow = QStringLiteral("Minutes");
const QString kTextWindow = QStringLiteral(QUINBLE_BINARY_DIR "/tests/quinble-text-window");
const QSize kScreen(1280, 800);
const QSize kSecondScreen(1024, 768);
constexpr uint kEscape = 0xff1b;
constexpr uint kReturn = 0xff0d;
const QString kAlert = QStringLiteral("Meeting starting");
const QString kLink = QStringLiteral("https://zoom.us/j/81234567890");
// What a user types into a terminal: letters, spaces, a dash and Return.
const QString kLine = QStringLiteral("ls -la docs\n");

// The frame of a shell actor found by `find` (JavaScript naming it `actor`), in screen pixels.
QString actorFrame(const QString& find) {
    return QStringLiteral(R"(
        const actor = %1;
        const frame = actor && actor.visible && actor.get_stage() ? [...actor.get_transformed_position(),
            ...actor.get_transformed_size()].map(Math.round) : null;
        frame)")
        .arg(find);
}

// A calendar of one meeting with a web link, starting in two minutes (the alert's default lead) and
// `seconds`.
QByteArray meetingIn(int seconds) {
    const QString start =
        QDateTime::currentDateTimeUtc().addSecs(120 + seconds).toString("yyyyMMdd'T'HHmmss'Z'");
    return QStringLiteral(
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:standup\r\nSUMMARY:Standup\r\n"
               "DTSTART:%1\r\nDURATION:PT30M\r\nLOCATION:%2\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(start, kLink)
        .toUtf8();
}

// The centre of the widest band of the accent colour in `image` (the alert's Join button; its badge
// has only a thin ring of it); none where there is no such band.
std::optional<QPoint> accentButtonCentre(const QImage& image) {
    const auto isAccent = [](QRgb pixel) {
        return qAbs(qRed(pixel) - 10) < 20 && qAbs(qGreen(pixel) - 132) < 20 && qAbs(qBlue(pixel) - 255) < 20;
    };
    QRect band;
    for (int y = 0; y < image.height(); ++y) {
        int left = -1;
        int right = -1;
        int count = 0;
        for (int x = 0; x < image.width(); ++x) {
            if (isAccent(image.pixel(x, y))) {
                left = left < 0 ? x : left;
                right = x;
                ++count;
            }
        }
        if (count >= 100)
            band |= QRect(left, y, right - left + 1, 1);
    }
    return band.isEmpty() ? std::nullopt : std::optional<QPoint>(band.center());
}

// The pixels that stand out as light on the black top bar (a 16-pixel icon has some 50).
int lightPixels(const QImage& image) {
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            light += qGray(image.pixel(x, y)) > 160;
    }
    return light;
}

// The share of pixels that are dark, as the unfolded notch is.
double darkShare(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 60;
    }
    return image.isNull() ? 0 : double(dark) / (image.width() * image.height());
}

class GnomeTray : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new GnomeShellSession({kExtension}, {kScreen, kSecondScreen});
        if (!session->start(&startError))
            startError = "the GNOME session did not start: " + startError;
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(startError.isEmpty()) << startError.toStdString(); }
    void TearDown() override {
        app.reset();
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(5000);
        }
        eventually([] { return iconFrame().isEmpty(); }, 20s);
        eventually([] { return !session->bus().interface()->isServiceRegistered(kService); }, 10s);
    }

    // The application on the platform it chooses (XWayland) unless `platform` names one, with
    // `settings` (a settings.json) and `calendar` (an .ics in its calendar folder) stored before it
    // starts. It finds programs on the test's PATH, where a recording xdg-open may come first.
    void startApp(const QString& platform, const QByteArray& settings = {}, const QByteArray& calendar = {}) {
        QProcessEnvironment env = session->environment();
        if (!platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", platform);
        env.insert("PATH", qEnvironmentVariable("PATH"));
        app = std::make_unique<AppLaunch>(env, QStringList(), [&](const QString& home) {
            const auto store = [&home](const QString& folder, const QString& name, const QByteArray& bytes) {
                if (bytes.isEmpty())
                    return;
                QDir().mkpath(home + folder);
                QFile file(home + folder + name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(bytes);
            };
            store("/XDG_CONFIG_HOME/Quinble", "/settings.json", settings);
            store("/XDG_DATA_HOME/Quinble/Calendars", "/work.ics", calendar);
        });
        ASSERT_TRUE(eventually([] { return session->bus().interface()->isServiceRegistered(kService); }, 60s))
            << app->errorOutput().toStdString();
    }

    static QRect iconFrame() {
        return session
            ->rectOf(actorFrame("Object.entries(Main.panel.statusArea).find(([id, icon]) => "
                                "id.startsWith('appindicator-') && "
                                "icon)?.[1]"))
            .value_or(QRect());
    }
    static QRect menuItemFrame(const QString& label) {
        return session
            ->rectOf(actorFrame(QStringLiteral(R"(
            (() => {
                const icon = Object.entries(Main.panel.statusArea).find(
                    ([id, icon]) => id.startsWith('appindicator-') && icon)?.[1];
                return icon?.menu.isOpen ? icon.menu._getMenuItems().find(i => i.label?.text === '%1')
                                         : null;
            })())")
                                    .arg(label)))
            .value_or(QRect());
    }
    // The notch panel's window: the only override-redirect one as wide.
    static QRect notchFrame() {
        return session
            ->rectOf(R"(
                const actor = global.get_window_actors().find(a => a.meta_window.is_override_redirect() &&
                    a.meta_window.get_frame_rect().width === 1150 && a.visible);
                const r = actor?.meta_window.get_frame_rect();
                r ? [r.x, r.y, r.width, r.height] : null)")
            .value_or(QRect());
    }
    static int topBarHeight() { return session->eval("Main.panel.height").value_or("0").toInt(); }

    // A click on the icon opens the shell's menu of it; its entry opens the panel.
    void openFromTray() {
        QRect icon;
        ASSERT_TRUE(eventually([&] { return !(icon = iconFrame()).isEmpty(); }, 10s));
        QRect item;
        for (int attempt = 0; attempt < 3 && item.isEmpty(); ++attempt) {
            session->click(icon.center());
            eventually([&] { return !(item = menuItemFrame("Open Quinble")).isEmpty(); }, 5s);
        }
        ASSERT_FALSE(item.isEmpty()) << "no menu with “Open Quinble” opened on a click on the icon";
        session->click(item.center());
        ASSERT_TRUE(eventually([] { return session->windowFrame(kPanel).has_value(); }, 20s))
            << "the menu's entry opened no panel";
    }

    // Another application's window, shown once, on `platform` (native Wayland unless it names one).
    static void showWindow(QProcess& window, const QString& title, const QString& platform = "wayland") {
        if (window.state() == QProcess::NotRunning) {
            QProcessEnvironment env = session->environment();
            env.insert("QT_QPA_PLATFORM", platform);
            window.setProcessEnvironment(env);
            window.start(kTextWindow, {title, "Meeting notes"});
        }
        ASSERT_TRUE(eventually([&] { return session->windowFrame(title).has_value(); }, 30s));
    }

    // Another application's window; a click on a part of it that `panel` leaves free.
    void clickOtherWindowBeside(const QRect& panel) {
        ASSERT_NO_FATAL_FAILURE(showWindow(other, kOther));
        const std::optional<QRect> frame = session->windowFrame(kOther);
        const QPoint at(std::min(frame->left() + 30, panel.left() - 30), frame->center().y());
        ASSERT_TRUE(frame->contains(at) && !panel.contains(at)) << "the panel covers the other window";
        session->click(at);
    }

    // Presses the keys of `text` (a newline is Return) as a user typing, and adds them to `typed`.
    static void type(const QString& text, QString& typed) {
        for (const QChar key : text) {
            session->pressKey(key == '\n' ? kReturn : key.unicode());
            typed += key;
        }
    }

    // A window titled `title` on `platform` on the second monitor has the keyboard; the application
    // starts and its meeting alert comes while the user types there, and stays while the user types on.
    void typeWhileTheAlertComes(QProcess& terminal, const QString& title, const QString& platform) {
        const QRect second(QPoint(kScreen.width(), 0), kSecondScreen);
        FakeXdgOpen xdgOpen;
        ASSERT_NO_FATAL_FAILURE(showWindow(terminal, title, platform));
        const QPoint place = second.topLeft() + QPoint(150, 150);
        ASSERT_TRUE(session->moveWindow(title, place));
        std::optional<QRect> frame;
        ASSERT_TRUE(eventually(
            [&] { return (frame = session->windowFrame(title)) && frame->topLeft() == place; }, 10s));
        session->click(frame->center());
        ASSERT_TRUE(eventually([&] { return session->focusedTitle() == title; }, 10s))
            << "focused: " << session->focusedTitle().toStdString();

        // Its own link opens only on a click.
        ASSERT_NO_FATAL_FAILURE(startApp({}, R"({"meet.autoOpen": {"bool": false}})", meetingIn(5)));
        QString typed;
        std::optional<QRect> alert;
        QElapsedTimer guard;
        guard.start();
        while (!(alert = session->windowFrame(kAlert)) && guard.elapsed() < 120000)
            type(kLine.mid(typed.size() % kLine.size(), 1), typed);
        ASSERT_TRUE(alert) << "no alert came: " << app->errorOutput().toStdString();
        type(kLine + kLine + kLine, typed);

        QString received;
        EXPECT_TRUE(eventually(
            [&] {
                received += QString::fromUtf8(terminal.readAllStandardOutput());
                return received == typed;
            },
            20s))
            << "typed:\n"
            << typed.toStdString() << "received:\n"
            << received.toStdString();
        EXPECT_EQ(session->focusedTitle(), title);
        EXPECT_TRUE(xdgOpen.arguments(0).isEmpty()) << "a key joined";
        alert = session->windowFrame(kAlert);
        ASSERT_TRUE(alert) << "a key took the alert away";
        const auto where = [&] {
            return QStringLiteral("the alert at %1,%2 %3×%4")
                .arg(alert->x())
                .arg(alert->y())
                .arg(alert->width())
                .arg(alert->height())
                .toStdString();
        };
        // The application, an X client, can tell where an X window is, not where a native one is.
        if (platform == "xcb")
            EXPECT_EQ(*alert, second) << where();
        else
            EXPECT_TRUE(*alert == second || *alert == QRect(QPoint(0, 0), kScreen)) << where();
        if (*alert == second) {
            EXPECT_TRUE(eventually([&] { return session->isAbove(kAlert, title); }, 10s));
        }

        std::optional<QPoint> join;
        ASSERT_TRUE(eventually(
            [&] { return (join = accentButtonCentre(session->screenshot(*alert))).has_value(); }, 10s))
            << "no Join button on screen";
        session->click(alert->topLeft() + *join);
        EXPECT_EQ(xdgOpen.arguments(10000), QStringList{kLink}) << "a click on Join did not join";
        EXPECT_TRUE(eventually([] { return !session->windowFrame(kAlert); }, 10s)) << "the alert stayed";
    }

    static GnomeShellSession* session;
    static QString startError;
    std::unique_ptr<AppLaunch> app;
    QProcess other;
};

GnomeShellSession* GnomeTray::session = nullptr;
QString GnomeTray::startError;

// As an XWayland client (the platform the application chooses) and as a native Wayland one: the icon
// shows light on the black bar, a click on it opens its menu, and the menu's entry opens the panel
// inside the screen (below the bar and under the icon's side, where the application can place it);
// Escape or a click on another window closes it.
TEST_F(GnomeTray, TheIconShowsAndItsMenuOpensThePanelUnderItWhichEscapeOrAnotherWindowCloses) {
    for (const QString platform : {"", "wayland"}) {
        SCOPED_TRACE(platform.isEmpty() ? "XWayland" : "native Wayland");
        ASSERT_NO_FATAL_FAILURE(startApp(platform));
        QRect icon;
        ASSERT_TRUE(eventually([&] { return !(icon = iconFrame()).isEmpty(); }, 30s))
            << "the extension shows no icon of Quinble";
        EXPECT_FALSE(session->windowFrame(kPanel)) << "beside a tray the panel waits for a click";
        EXPECT_LE(icon.bottom(), topBarHeight());
        EXPECT_GT(icon.center().x(), kScreen.width() / 2) << "GNOME puts tray icons at the bar's right";
        int light = 0;
        EXPECT_TRUE(eventually([&] { return (light = lightPixels(session->screenshot(icon))) >= 15; }, 10s))
            << "the icon does not show on the black bar: " << light << " light pixels";

        ASSERT_NO_FATAL_FAILURE(openFromTray());
        const QRect frame = session->windowFrame(kPanel).value_or(QRect());
        EXPECT_TRUE(QRect(QPoint(0, topBarHeight()), kScreen).contains(frame))
            << "the panel at " << frame.x() << "," << frame.y() << " " << frame.width() << "×"
            << frame.height();
        if (platform.isEmpty()) {
            EXPECT_EQ(frame.top(), topBarHeight()) << "right below the bar";
            EXPECT_LE(frame.left(), icon.center().x());
            EXPECT_GE(frame.right(), icon.center().x()) << "under the icon's side";
        }

        EXPECT_TRUE(eventually([] { return session->focusedTitle() == kPanel; }, 10s))
            << "focused: " << session->focusedTitle().toStdString();
        session->pressKey(kEscape);
        EXPECT_TRUE(eventually([] { return !session->windowFrame(kPanel); }, 10s)) << "Escape left it open";

        // The user turns to another window. A native client's panel opened again while another
        // window has the keyboard gets none (the tray's menu hands on no activation token), so a
        // click elsewhere is no turn away from it: only the XWayland panel is asked to close here.
        if (platform.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(openFromTray());
            EXPECT_TRUE(eventually([] { return session->focusedTitle() == kPanel; }, 10s))
                << "focused: " << session->focusedTitle().toStdString();
            ASSERT_NO_FATAL_FAILURE(clickOtherWindowBeside(session->windowFrame(kPanel).value_or(QRect())));
            EXPECT_TRUE(eventually([] { return !session->windowFrame(kPanel); }, 10s)) << "still open";
            other.kill();
            other.waitForFinished(5000);
        }
        app.reset();
        ASSERT_TRUE(eventually([] { return iconFrame().isEmpty(); }, 20s)) << "the icon outlives Quinble";
    }
}

// GNOME's top bar holds the clock at its centre, on the primary monitor only: the notch panel hangs
// below the bar, and a click on the clock opens GNOME's calendar.
TEST_F(GnomeTray, TheNotchLeavesTheClockToTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(startApp({}, R"({"notch.enabled": {"bool": true}})"));
    QRect notch;
    ASSERT_TRUE(eventually([&] { return !(notch = notchFrame()).isEmpty(); }, 30s)) << "no notch panel";
    const int bar = topBarHeight();
    EXPECT_GE(notch.top(), bar) << "the notch covers the top bar: at " << notch.y() << ", the bar " << bar;
    EXPECT_TRUE(QRect(QPoint(0, 0), kScreen).contains(notch)) << "on the bar's monitor";

    const QRect clock = session->rectOf(actorFrame("Main.panel.statusArea.dateMenu")).value_or(QRect());
    ASSERT_FALSE(clock.isEmpty());
    session->click(clock.center());
    EXPECT_TRUE(
        eventually([] { return session->eval("Main.panel.statusArea.dateMenu.menu.isOpen") == "true"; }, 10s))
        << "a click on the clock did not open the calendar";
    session->pressKey(kEscape);
}

// XWayland sees the pointer only over X windows. Unfolded by a hover over one, the notch folds once the
// pointer leaves it straight for what the application never sees the pointer over: a native Wayland
// window below it, or the shell's top bar right above its zone, where it stays folded.
TEST_F(GnomeTray, TheNotchFoldsWhenThePointerLeavesItForWhatXWaylandDoesNotSee) {
    ASSERT_NO_FATAL_FAILURE(startApp({}, R"({"notch.enabled": {"bool": true}})"));
    QRect notch;
    ASSERT_TRUE(eventually([&] { return !(notch = notchFrame()).isEmpty(); }, 30s)) << "no notch panel";
    // An X window (white) under the notch's zone and its left half, a native one under its right half;
    // both reach lower than the notch.
    QProcess xWindow;
    ASSERT_NO_FATAL_FAILURE(showWindow(xWindow, kXWindow, "xcb"));
    ASSERT_NO_FATAL_FAILURE(showWindow(other, kOther));
    const int xWidth = session->windowFrame(kXWindow).value_or(QRect()).width();
    ASSERT_TRUE(session->moveWindow(kXWindow, {notch.center().x() + 40 - xWidth, notch.top()}));
    ASSERT_TRUE(session->moveWindow(kOther, {notch.center().x() + 60, notch.top()}));
    std::optional<QRect> xFrame;
    std::optional<QRect> native;
    ASSERT_TRUE(eventually(
        [&] {
            return (xFrame = session->windowFrame(kXWindow)) && (native = session->windowFrame(kOther)) &&
                   xFrame->top() == notch.top() && native->left() == notch.center().x() + 60;
        },
        10s));
    ASSERT_GT(native->bottom(), notch.bottom() + 40);
    // A strip left of the centre, below the folded tab: the X window shows there until the notch
    // unfolds over it.
    const QRect strip(notch.center().x() - 120, notch.top() + 50, 60, 15);
    ASSERT_TRUE(xFrame->contains(strip));
    const auto darkness = [&] { return darkShare(session->screenshot(strip)); };
    const auto unfolded = [&] { return darkness() > 0.8; };
    const auto folded = [&] { return darkness() < 0.15; };

    struct Exit {
        const char* name;
        QPoint through;
        QPoint to;
    };
    const Exit exits[] = {
        {"down onto the native window",
         {notch.center().x() + 200, notch.bottom() - 20},
         {notch.center().x() + 200, notch.bottom() + 40}},
        {"up onto the top bar",
         {notch.center().x() - 20, notch.top() + 5},
         {notch.center().x() - 20, notch.top() - 10}},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(exit.name);
        // A mouse moves in steps: from the X window below the notch to the zone, within the unfolded
        // notch, and out of it. (A jump of an absolute pointer, as a tablet's, out of an X window goes
        // unnoticed by XWayland 22: the application has nothing to go by then.)
        session->movePointer({notch.center().x() - 150, notch.bottom() + 30});
        ASSERT_TRUE(eventually(folded, 10s)) << "folded to begin with";
        ASSERT_TRUE(session->glidePointer({notch.center().x(), notch.top() + 10}));
        ASSERT_TRUE(eventually(unfolded, 10s)) << "a hover over the notch's zone did not unfold it";
        ASSERT_TRUE(session->glidePointer(exit.through));
        ASSERT_TRUE(session->glidePointer(exit.to));
        if (!eventually(folded, 10s)) {
            ADD_FAILURE() << "still unfolded";
            continue;
        }
        // XWayland still reports the last place it saw, in the notch (or its zone): for a good many of
        // the notch's polls nothing unfolds it again.
        QElapsedTimer watch;
        watch.start();
        bool stayed = true;
        while (stayed && watch.elapsed() < 1500)
            stayed = folded();
        EXPECT_TRUE(stayed) << "unfolded again";
    }
    xWindow.kill();
    xWindow.waitForFinished(5000);
}

// "Open Quinble" in the tray's menu opens the panel under the icon, on the bar's monitor, also where
// XWayland last saw the pointer on the other monitor.
TEST_F(GnomeTray, TheTraysPanelOpensUnderTheIconWhereverThePointerWasLastSeen) {
    ASSERT_NO_FATAL_FAILURE(startApp({}));
    QProcess xWindow;
    ASSERT_NO_FATAL_FAILURE(showWindow(xWindow, kXWindow, "xcb"));
    ASSERT_TRUE(session->moveWindow(kXWindow, {kScreen.width() + 200, 200}));
    std::optional<QRect> beside;
    ASSERT_TRUE(eventually(
        [&] { return (beside = session->windowFrame(kXWindow)) && beside->left() == kScreen.width() + 200; },
        10s));
    session->movePointer(beside->center());

    ASSERT_NO_FATAL_FAILURE(openFromTray());
    const QRect icon = iconFrame();
    const QRect frame = session->windowFrame(kPanel).value_or(QRect());
    EXPECT_EQ(frame.top(), topBarHeight()) << "right below the bar";
    EXPECT_TRUE(frame.left() <= icon.center().x() && frame.right() >= icon.center().x())
        << "not under the icon: the panel at " << frame.x() << "," << frame.y() << ", the icon at "
        << icon.x() << "," << icon.y();
    xWindow.kill();
    xWindow.waitForFinished(5000);
}

// The user types into a terminal on the second monitor, an X client or a native Wayland one, while the
// meeting alert comes and for a while after it is on screen: every key arrives in that window, in
// order, and none joins (the link opener stays unrun) or takes the alert away. The alert is seen on the
// monitor of the active window where the application can tell it (an X window's), above that window;
// a click on its Join still joins.
TEST_F(GnomeTray, KeysTypedOnTheOtherMonitorAsTheAlertComesReachTheirWindowAndAClickStillJoins) {
    for (const QString platform : {"xcb", "wayland"}) {
        SCOPED_TRACE(platform == "xcb" ? "an X client" : "a native Wayland client");
        QProcess terminal;
        typeWhileTheAlertComes(terminal, platform == "xcb" ? kXWindow : kOther, platform);
        app.reset();
        terminal.kill();
        terminal.waitForFinished(5000);
        ASSERT_TRUE(
            eventually([] { return !session->bus().interface()->isServiceRegistered(kService); }, 10s));
    }
}

} // namespace
