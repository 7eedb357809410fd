// The application in a real GNOME Shell session on Wayland (headless), with the real desktop portal
// and its GNOME backend: what a user of Debian's default desktop meets. The desktop binds nothing;
// the test runs `quinble --action ...` as the desktop's keyboard settings would, drives GNOME's
// screenshot dialog with virtual input and reads the clipboard as the shell holds it. One session
// serves every test.
#include "support/AppLaunch.h"
#include "support/Eventually.h"
#include "support/GnomeShellSession.h"

#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("org.quinble.Quinble");
const QString kPanel = QStringLiteral("Quinble");
const QString kOther = QStringLiteral("Notes");
const QString kText = QStringLiteral("Invoice 4471 approved");
const QString kTextWindow = QStringLiteral(QUINBLE_BINARY_DIR "/tests/quinble-text-window");
// Words of the panel's dashboard: the desktop's picture must not hold them.
const QStringList kPanelWords = {"Keep Awake", "Capture Text", "Shortcuts"};

// A Smart Notes history as long as its page lists (25 meetings), so the page is taller than the screen.
void writeLongHistory(const QString& home) {
    const QString folder = home + "/XDG_DATA_HOME/Quinble/Sessions";
    QDir().mkpath(folder);
    for (int i = 0; i < 25; ++i) {
        const QJsonObject session{
            {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"date", QDateTime(QDate(2026, 3, 1 + i), QTime(10, 0), Qt::UTC).toString(Qt::ISODate)},
            {"title", QStringLiteral("Weekly review %1").arg(i + 1)},
            {"duration", 1800.0},
            {"transcript", QJsonArray()},
            {"summary", QJsonObject{{"summary", ""}, {"actionItems", QJsonArray()}, {"engine", ""}}}};
        QFile file(QStringLiteral("%1/%2.json").arg(folder).arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(session).toJson());
    }
}

QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class GnomeWayland : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new GnomeShellSession;
        if (!session->start(&startError))
            startError = "the GNOME session did not start: " + startError;
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        ASSERT_TRUE(setClipboard("before"));
    }
    void TearDown() override { endAll(); }

    // The next case starts with no instance and no other window.
    void endAll() {
        app.reset();
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(5000);
        }
        eventually([] { return !session->bus().interface()->isServiceRegistered(kService); }, 10s);
    }

    // A program run inside the session: on the platform it chooses itself (the application: XWayland)
    // unless `platform` names one.
    static QProcessEnvironment inside(const QString& platform = {}, const QString& activationToken = {}) {
        QProcessEnvironment env = session->environment();
        if (!platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", platform);
        if (!activationToken.isEmpty())
            env.insert("XDG_ACTIVATION_TOKEN", activationToken);
        return env;
    }

    static bool setClipboard(const QString& text) {
        return session
            ->eval(QStringLiteral("imports.gi.St.Clipboard.get_default().set_text("
                                  "imports.gi.St.ClipboardType.CLIPBOARD, '%1'); true")
                       .arg(text))
            .has_value();
    }

    void startApp(const QString& platform = {},
                  const std::function<void(const QString& home)>& prepare = {}) {
        app = std::make_unique<AppLaunch>(inside(platform), QStringList(), prepare);
        ASSERT_TRUE(eventually([] { return session->bus().interface()->isServiceRegistered(kService); }, 60s))
            << app->errorOutput().toStdString();
        ASSERT_TRUE(eventually([] { return session->windowFrame(kPanel).has_value(); }, 30s))
            << "without a tray the panel is a plain window";
    }

    void closePanel() {
        ASSERT_TRUE(session->eval(QStringLiteral(R"(
            global.get_window_actors().find(a => a.meta_window.get_title() === '%1')
                .meta_window.delete(global.get_current_time()); true)")
                                      .arg(kPanel)));
        ASSERT_TRUE(eventually([] { return !session->windowFrame(kPanel); }, 10s));
    }

    void openOtherWindow() {
        other.setProcessEnvironment(inside("wayland"));
        other.start(kTextWindow, {kOther, kText});
        std::optional<QRect> frame;
        ASSERT_TRUE(eventually([&] { return (frame = session->windowFrame(kOther)).has_value(); }, 30s));
        // The user turns to it.
        session->click(frame->center());
        ASSERT_TRUE(eventually([] { return session->focusedTitle() == kOther; }, 10s))
            << "focused: " << session->focusedTitle().toStdString();
    }

    // `quinble` run again with `arguments`, to its end.
    static std::unique_ptr<AppLaunch> command(const QStringList& arguments, int exitCode,
                                              const QString& activationToken = {}) {
        auto run = std::make_unique<AppLaunch>(inside({}, activationToken), arguments);
        EXPECT_TRUE(run->endsWithin(60000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(run->process().exitCode(), exitCode) << run->errorOutput().toStdString();
        return run;
    }

    QString log() const { return readFile(app->home() + "/XDG_STATE_HOME/Quinble/quinble.log"); }

    static GnomeShellSession* session;
    static QString startError;
    std::unique_ptr<AppLaunch> app;
    QProcess other;
};

GnomeShellSession* GnomeWayland::session = nullptr;
QString GnomeWayland::startError;

// A key-bound capture with the launcher's token, on the platform the application chooses (XWayland)
// and as a native Wayland client: the panel (closed, or open behind another window) is out of the
// desktop's picture, and the text reaches the clipboard the shell holds.
TEST_F(GnomeWayland, ABoundCaptureCopiesTheTextWhateverThePanelDid) {
    ASSERT_TRUE(session->environment().contains("DISPLAY")) << "the shell runs no XWayland";
    const struct {
        const char* platform;
        bool panelOpen;
    } cases[] = {{"", false}, {"", true}, {"wayland", false}, {"wayland", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + (c.panelOpen ? " panel open behind" : " panel closed"));
        ASSERT_TRUE(setClipboard("before"));
        ASSERT_NO_FATAL_FAILURE(startApp(c.platform));
        EXPECT_EQ(session->isX11Window(kPanel), QString(c.platform).isEmpty());
        if (!c.panelOpen) {
            ASSERT_NO_FATAL_FAILURE(closePanel());
        }
        ASSERT_NO_FATAL_FAILURE(openOtherWindow());

        command({"--action", "capture"}, 0, session->activationToken());
        ASSERT_TRUE(session->shareWholeScreen()) << "GNOME's screenshot dialog";
        std::optional<QString> copied;
        EXPECT_TRUE(
            eventually([&] { return (copied = session->clipboardText()) && copied != "before"; }, 60s))
            << log().toStdString();
        const QString text = copied.value_or(QString());
        EXPECT_TRUE(text.contains(kText)) << text.toStdString();
        for (const QString& word : kPanelWords)
            EXPECT_FALSE(text.contains(word)) << "the panel was in the picture: " << text.toStdString();
        if (c.panelOpen) {
            EXPECT_TRUE(eventually([] { return session->windowFrame(kPanel).has_value(); }, 10s))
                << "the panel is back";
        }
        // The user's next keys (a paste) go where the user was, and the panel is back behind; only a
        // Wayland client's copy, which needs the keyboard, brings the page to the front.
        if (QString(c.platform).isEmpty()) {
            EXPECT_TRUE(eventually([] { return session->focusedTitle() == kOther; }, 10s))
                << "focused: " << session->focusedTitle().toStdString();
            EXPECT_TRUE(!c.panelOpen || session->isAbove(kOther, kPanel));
        }
        endAll();
    }
}

// The first launch is a key-bound action's: the window it opens stays behind the user's, or, where
// the desktop would focus it (a Wayland client), closed until the next launch.
TEST_F(GnomeWayland, AnActionsFirstLaunchLeavesTheUserInTheirWindow) {
    for (const char* platform : {"", "wayland"}) {
        SCOPED_TRACE(*platform ? platform : "XWayland");
        ASSERT_NO_FATAL_FAILURE(openOtherWindow());
        app = std::make_unique<AppLaunch>(inside(platform, session->activationToken()),
                                          QStringList{"--action", "keepAwake"});
        ASSERT_TRUE(eventually([] { return session->bus().interface()->isServiceRegistered(kService); }, 60s))
            << app->errorOutput().toStdString();
        if (!*platform) {
            ASSERT_TRUE(eventually([] { return session->windowFrame(kPanel).has_value(); }, 30s));
        }
        EXPECT_FALSE(eventually([] { return session->focusedTitle() != kOther; }, 2s))
            << "focused: " << session->focusedTitle().toStdString();
        if (!*platform) {
            EXPECT_TRUE(session->isAbove(kOther, kPanel));
        } else {
            EXPECT_FALSE(session->windowFrame(kPanel));
        }
        endAll();
    }
}

// Debian's GNOME portal has no global shortcuts: one line says so and what to do instead; window
// snapping and hiding desktop icons cannot work there, and say why; one action at a time.
TEST_F(GnomeWayland, WhatTheDesktopCannotGiveIsSaidOnce) {
    startApp();
    EXPECT_TRUE(eventually([&] { return log().contains("No global hot keys"); }, 20s)) << log().toStdString();
    EXPECT_EQ(log().count("No global hot keys: the desktop portal of this Wayland session offers no global "
                          "shortcuts"),
              1)
        << log().toStdString();
    EXPECT_FALSE(log().contains("already taken")) << log().toStdString();

    const auto snapped = command({"--action", "snap.leftHalf"}, 1);
    EXPECT_TRUE(snapped->errorOutput().contains("Moving windows needs an X11 session"))
        << snapped->errorOutput().toStdString();
    // Stock GNOME draws no desktop icons: nothing to hide, said as the reason, and no error logged.
    const auto icons = command({"--action", "hideDesktop"}, 1);
    EXPECT_TRUE(icons->errorOutput().contains("This desktop shows no desktop icons."))
        << icons->errorOutput().toStdString();
    EXPECT_FALSE(log().contains("ERROR")) << log().toStdString();
    const auto twice = command({"--action", "keepAwake", "--action", "capture"}, 1);
    EXPECT_TRUE(twice->errorOutput().contains("one --action at a time"))
        << twice->errorOutput().toStdString();

    app.reset();
    ASSERT_TRUE(eventually([] { return !session->bus().interface()->isServiceRegistered(kService); }, 10s));
    const auto first = command({"--action", "snap.leftHalf"}, 1);
    EXPECT_TRUE(first->errorOutput().contains("Moving windows needs an X11 session"))
        << first->errorOutput().toStdString();
}

// A native Wayland client learns no work area (its screen is the whole monitor) and the shell places
// it below its top bar: a page that grows past the screen while shown (the long Smart Notes history
// a failed start brings up) keeps the panel, and its footer, inside the area the bars leave, also
// where the user had dragged the window down and then opened the page from the dashboard.
TEST_F(GnomeWayland, APageTallerThanTheScreenKeepsThePanelInsideTheWorkArea) {
    // Smart Notes' row on the dashboard, from the window's top left corner (its title bar included).
    const QPoint notesRow(150, 305);
    for (const bool draggedDown : {false, true}) {
        SCOPED_TRACE(draggedDown ? "dragged down" : "where the shell put it");
        ASSERT_NO_FATAL_FAILURE(startApp("wayland", writeLongHistory));
        const std::optional<QRect> area = session->workArea();
        ASSERT_TRUE(area);
        // Where the shell places the new window, once it stays there.
        std::optional<QRect> dashboard;
        ASSERT_TRUE(eventually(
            [&] {
                dashboard = session->windowFrame(kPanel);
                QThread::msleep(500);
                return dashboard && dashboard == session->windowFrame(kPanel);
            },
            10s));
        if (draggedDown) {
            const QPoint grip(dashboard->center().x(), dashboard->top() + 12);
            session->drag(grip, grip + QPoint(0, area->bottom() - dashboard->bottom()));
            ASSERT_TRUE(eventually(
                [&] {
                    return (dashboard = session->windowFrame(kPanel)) &&
                           dashboard->bottom() >= area->bottom() - 2;
                },
                10s))
                << "the drag did not move the window: " << dashboard->y() << "+" << dashboard->height();
            session->click(dashboard->topLeft() + notesRow);
        } else {
            command({"--action", "notes"}, 1);
        }
        // What the window draws: the shell may cut its frame to the screen.
        const auto drawn = [] {
            return session->rectOf(QStringLiteral(R"(
                const actor = global.get_window_actors().find(a => a.meta_window.get_title() === '%1' && a.visible);
                const r = actor?.meta_window.get_buffer_rect();
                r ? [r.x, r.y, r.width, r.height] : null)")
                                       .arg(kPanel));
        };
        std::optional<QRect> frame;
        ASSERT_TRUE(
            eventually([&] { return (frame = drawn()) && frame->height() > dashboard->height(); }, 20s))
            << "the Smart Notes page did not come up: the dashboard " << dashboard->height() << " high, then "
            << (frame ? frame->height() : 0) << "\n"
            << log().toStdString();
        // Shown anew, the window is placed once the shell has its first picture.
        eventually([&] { return (frame = drawn()) && area->contains(*frame); }, 5s);
        EXPECT_TRUE(area->contains(*frame))
            << "the footer, with Settings and Quit, is off the screen: frame " << frame->y() << "+"
            << frame->height() << ", work area " << area->y() << "+" << area->height();
        EXPECT_TRUE(eventually([] { return session->focusedTitle() == kPanel; }, 10s))
            << "the page lost the keyboard: focused " << session->focusedTitle().toStdString();
        endAll();
    }
}

// While GNOME's screenshot dialog is open the panel, open behind the user's window, is out of the
// picture where it lay: a click on what looks like bare desktop there and the keys after it reach
// none of it, and once the dialog is answered the user is back in their window, the panel behind.
TEST_F(GnomeWayland, TheHiddenPanelTakesNoClickOrKeyDuringACapture) {
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_NO_FATAL_FAILURE(openOtherWindow());
    const std::optional<QRect> panel = session->windowFrame(kPanel);
    ASSERT_TRUE(panel);
    command({"--action", "capture"}, 0, session->activationToken());
    std::optional<QRect> dialog;
    ASSERT_TRUE(eventually([&] { return (dialog = session->windowFrame("Screenshot")).has_value(); }, 30s))
        << "GNOME's screenshot dialog";
    const QRect other = session->windowFrame(kOther).value_or(QRect());
    std::optional<QPoint> bare;
    for (int y = panel->top() + 60; y < panel->bottom() && !bare; y += 20) {
        for (int x = panel->left() + 20; x < panel->right() && !bare; x += 20) {
            if (!dialog->contains(x, y) && !other.contains(x, y))
                bare = QPoint(x, y);
        }
    }
    ASSERT_TRUE(bare) << "the dialog and the other window cover all of the panel";
    session->click(*bare);
    EXPECT_FALSE(eventually([] { return session->focusedTitle() == kPanel; }, 2s))
        << "the unseen panel took the click";
    ASSERT_TRUE(session->shareWholeScreen()) << "GNOME's screenshot dialog";
    EXPECT_TRUE(eventually([] { return session->focusedTitle() == kOther; }, 10s))
        << "focused: " << session->focusedTitle().toStdString();
    EXPECT_TRUE(session->isAbove(kOther, kPanel)) << "the panel came back raised";
}

} // namespace
