// `quinble --action NAME`: the hot-key actions run in the real application on a private session bus
// (logind mocked on it) and the test's X display, as a desktop's own key binding would run them.
#include "support/AppLaunch.h"
#include "support/ClientWindow.h"
#include "support/DBusMockReplies.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"
#include "support/TrayHost.h"
#include "support/WindowProbe.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("org.quinble.Quinble");
// The left half of the test display's one 1440 × 900 screen, inset by the default gap of 8.
const QRect kLeftHalf(8, 8, 712, 884);

bool keptAwake(PrivateBus& bus) {
    for (const DBusMockReplies::Inhibitor& inhibitor : DBusMockReplies::listInhibitors(bus.connection())) {
        if (inhibitor.who == "Quinble — Keep Awake")
            return true;
    }
    return false;
}

// A session bus with logind and a tray host on it, and the application's runtime folder.
class ActionCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.start());
        ASSERT_TRUE(bus.startTemplate("logind", "org.freedesktop.login1"));
        ASSERT_TRUE(TrayHost::start(bus));
    }

    std::unique_ptr<AppLaunch> launch(const QStringList& arguments = {}) {
        return std::make_unique<AppLaunch>(bus.address(), runtime.path(), nullptr, arguments);
    }

    // Runs `quinble` with `arguments` to its end; the process, for its output.
    std::unique_ptr<AppLaunch> command(const QStringList& arguments, int exitCode) {
        auto run = launch(arguments);
        EXPECT_TRUE(run->endsWithin(60000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(run->process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->process().exitCode(), exitCode) << run->errorOutput().toStdString();
        EXPECT_EQ(run->filesWritten(), QStringList()) << "no settings, no log";
        return run;
    }

    bool instanceRuns() { return bus.connection().interface()->isServiceRegistered(kService); }

    PrivateBus bus{PrivateBus::Role::session};
    QTemporaryDir runtime;
};

TEST_F(ActionCommand, TheRunningInstanceRunsEachActionItIsAskedFor) {
    auto first = launch();
    ASSERT_TRUE(bus.waitForName(kService, 60000)) << first->errorOutput().toStdString();
    ClientWindow window;
    ASSERT_TRUE(window.waitUntilManaged());

    const struct {
        const char* action;
        std::function<bool()> prepare;
        std::function<bool()> done;
    } cases[] = {
        {"keepAwake", [] { return true; }, [&] { return keptAwake(bus); }},
        {"snap.leftHalf", [&] { return window.activate(); },
         [&] { return window.visibleRect() == kLeftHalf; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_FALSE(c.done());
        ASSERT_TRUE(c.prepare());
        command({"--action", c.action}, 0);
        EXPECT_TRUE(eventually(c.done, 20s)) << first->errorOutput().toStdString();
    }
    EXPECT_EQ(first->process().state(), QProcess::Running);
}

// The name is checked before anything starts (and only one is taken), and the running instance
// answers an unknown one with an error that names the actions, as --help does.
TEST_F(ActionCommand, AnUnknownNameFailsWithTheActionsNamed) {
    const auto refused = command({"--action", "keepAsleep"}, 1);
    EXPECT_TRUE(refused->errorOutput().contains("no action “keepAsleep”; the actions are: mute, capture, "))
        << refused->errorOutput().toStdString();
    EXPECT_FALSE(instanceRuns()) << "a mistyped command starts nothing";
    const auto twice = command({"--action", "keepAwake", "--action", "capture"}, 1);
    EXPECT_TRUE(twice->errorOutput().contains("one --action at a time; given: keepAwake, capture"))
        << twice->errorOutput().toStdString();
    EXPECT_FALSE(instanceRuns()) << "nor does one with two actions";

    // With the test's display, and with none at all (as from a console).
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(name);
    auto console = std::make_unique<AppLaunch>(noDisplay, QStringList{"--help"});
    ASSERT_TRUE(console->endsWithin(30000));
    const std::unique_ptr<AppLaunch> helps[] = {command({"--help"}, 0), std::move(console)};
    for (const auto& help : helps) {
        EXPECT_EQ(help->process().exitStatus(), QProcess::NormalExit) << help->errorOutput().toStdString();
        EXPECT_EQ(help->process().exitCode(), 0) << help->errorOutput().toStdString();
        EXPECT_TRUE(help->output().startsWith("Usage: ")) << help->output().toStdString();
        for (const char* name : {"--action", "mute", "capture", "notes", "keepAwake", "presentation",
                                 "hideDesktop", "snap.leftHalf", "snap.maximize", "snap.rightThird"})
            EXPECT_TRUE(help->output().contains(name)) << name << "\n" << help->output().toStdString();
    }

    auto first = launch();
    ASSERT_TRUE(bus.waitForName(kService, 60000)) << first->errorOutput().toStdString();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, "/org/quinble/Quinble",
                                                       "org.freedesktop.Application", "ActivateAction");
    call << QString("keepAsleep") << QVariantList() << QVariantMap();
    const QDBusMessage reply = bus.connection().call(call, QDBus::Block, 10000);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_TRUE(
        reply.errorMessage().startsWith("Quinble has no action “keepAsleep”; its actions are: mute, "))
        << reply.errorMessage().toStdString();
    EXPECT_FALSE(keptAwake(bus));
}

// The panel is open on the screen: a window 360 wide.
bool panelShown() {
    const WindowProbe probe;
    for (const xcb_window_t window : probe.stacking())
        if (probe.viewable(window) && probe.rootRect(window).width() == 360)
            return true;
    return false;
}

// Smart Notes cannot record where no sound server answers: the command fails with the reason, and
// the page that says why comes up although the panel was closed.
TEST_F(ActionCommand, ASmartNotesStartThatCannotRecordFailsWithTheReasonAndShowsThePage) {
    auto first = launch();
    ASSERT_TRUE(bus.waitForName(kService, 60000)) << first->errorOutput().toStdString();
    ASSERT_FALSE(panelShown());
    const auto refused = command({"--action", "notes"}, 1);
    EXPECT_TRUE(refused->errorOutput().contains("did not run “notes”: Couldn’t reach the sound server"))
        << refused->errorOutput().toStdString();
    EXPECT_TRUE(eventually(panelShown, 20s)) << first->errorOutput().toStdString();
    EXPECT_EQ(first->process().state(), QProcess::Running);
}

// From a console, with no display at all: the help and the version are answered, an action goes to the
// instance running in the session; with none running, a launch fails with the reason instead of
// ending on Qt's abort.
TEST_F(ActionCommand, WithoutADisplayTheCommandLineIsAnsweredOrFailsWithTheReason) {
    QProcessEnvironment console = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        console.remove(name);
    console.insert("XDG_RUNTIME_DIR", runtime.path());
    console.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    console.insert("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    const auto run = [&](const QStringList& arguments, int exitCode) {
        auto launch = std::make_unique<AppLaunch>(console, arguments);
        EXPECT_TRUE(launch->endsWithin(30000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(launch->process().exitStatus(), QProcess::NormalExit)
            << launch->errorOutput().toStdString();
        EXPECT_EQ(launch->process().exitCode(), exitCode) << launch->errorOutput().toStdString();
        EXPECT_EQ(launch->filesWritten(), QStringList()) << "no settings, no log";
        return launch;
    };
    const auto help = run({"--help-all"}, 0);
    EXPECT_TRUE(help->output().startsWith("Usage: ") && help->output().contains("snap.maximize"))
        << help->output().toStdString();
    EXPECT_EQ(run({"--version"}, 0)->output(), "quinble " QUINBLE_VERSION "\n");

    const struct {
        QStringList arguments;
        const char* display;
        const char* error;
    } failures[] = {
        {{"--action", "keepAwake"},
         nullptr,
         "quinble: cannot run “keepAwake”: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {{}, nullptr, "quinble: cannot start: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {{}, ":65000", "quinble: cannot start: cannot open the display “:65000”\n"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.error);
        if (c.display)
            console.insert("DISPLAY", c.display);
        EXPECT_TRUE(run(c.arguments, 1)->errorOutput().endsWith(c.error));
        console.remove("DISPLAY");
    }
    EXPECT_FALSE(instanceRuns());

    auto first = launch();
    ASSERT_TRUE(bus.waitForName(kService, 60000)) << first->errorOutput().toStdString();
    run({"--action", "keepAwake"}, 0);
    EXPECT_TRUE(eventually([&] { return keptAwake(bus); }, 20s)) << first->errorOutput().toStdString();
    EXPECT_TRUE(run({"--action", "keepAsleep"}, 1)->errorOutput().contains("no action “keepAsleep”"));
}

TEST_F(ActionCommand, WithNoInstanceRunningTheCommandStartsOneThatRunsTheAction) {
    ASSERT_FALSE(instanceRuns());
    auto started = launch({"--action", "keepAwake"});
    ASSERT_TRUE(bus.waitForName(kService, 60000)) << started->errorOutput().toStdString();
    EXPECT_TRUE(eventually([&] { return keptAwake(bus); }, 20s)) << started->errorOutput().toStdString();
    EXPECT_EQ(started->process().state(), QProcess::Running) << "it stays as the running instance";
}

// A session whose screen no program may read and whose desktop offers no capture of its own (a
// Wayland session without the desktop portal): the command fails with the reason, whether it starts
// the instance or asks a running one.
TEST_F(ActionCommand, ACaptureTheSessionCannotRunFailsWithTheReason) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("WAYLAND_DISPLAY", "wayland-quinble-none");
    const QString reason =
        "This session lets no program read the screen. Log in with an X11 session to capture text.";
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "asking the running instance" : "starting one");
        std::unique_ptr<AppLaunch> first;
        if (running) {
            first = std::make_unique<AppLaunch>(env, QStringList());
            ASSERT_TRUE(bus.waitForName(kService, 60000)) << first->errorOutput().toStdString();
        }
        AppLaunch run(env, {"--action", "capture"});
        ASSERT_TRUE(run.endsWithin(60000));
        EXPECT_EQ(run.process().exitCode(), 1) << run.errorOutput().toStdString();
        EXPECT_TRUE(run.errorOutput().contains(reason)) << run.errorOutput().toStdString();
    }
}

} // namespace
