#include "support/VirtualDisplay.h"

#include "support/ChildProcess.h"
#include "support/Eventually.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// openbox without key bindings: Debian's default configuration takes Ctrl+Alt+arrows.
const char* kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

// Debian's own, as a user's session has it.
const char* kStockOpenboxConfig = "/etc/xdg/openbox/rc.xml";

// Another test's server may answer on the same number while ours is losing the race for it:
// the display is ours only when the lock file names our server.
bool ownsLock(int number, qint64 pid) {
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
    return lock.open(QIODevice::ReadOnly) && lock.readAll().trimmed().toLongLong() == pid;
}

bool hasProperty(xcb_connection_t* c, xcb_window_t window, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr),
        &free);
    if (!atom)
        return false;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_ANY, 0, 4), nullptr),
        &free);
    return reply && xcb_get_property_value_length(reply.get()) > 0;
}

// A window manager names itself on the display before it takes over the mapping of windows: a window mapped
// in between stays unframed for good. A window of our own is mapped again until it is framed, then let go of,
// before any test runs.
bool framesWindows() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const QDeadlineTimer deadline(60000);
    bool framed = false;
    // Soon asked again at first, then given a while, since a busy manager may frame it slowly.
    for (int wait = 100; !framed && !deadline.hasExpired(); wait = std::min(2 * wait, 2000)) {
        xcb_unmap_window(c, window);
        xcb_map_window(c, window);
        xcb_flush(c);
        framed = eventually([&] { return hasProperty(c, window, "_NET_FRAME_EXTENTS"); },
                            std::chrono::milliseconds(wait));
    }
    xcb_destroy_window(c, window);
    xcb_flush(c);
    // Its id goes to the next client: the manager's list of clients is empty again first.
    const bool released = eventually([&] { return !hasProperty(c, screen->root, "_NET_CLIENT_LIST"); },
                                     std::chrono::seconds(60));
    xcb_disconnect(c);
    return framed && released;
}

bool waitForDisplay(int number, qint64 pid) {
    const QString display = QStringLiteral(":%1").arg(number);
    for (int i = 0; i < 100; ++i) {
        if (!isRunning(pid))
            return false;
        if (!ownsLock(number, pid)) {
            QThread::msleep(20);
            continue;
        }
        QProcess probe;
        probe.setStandardOutputFile(QProcess::nullDevice());
        probe.setStandardErrorFile(QProcess::nullDevice());
        probe.start("xdpyinfo", {"-display", display});
        if (probe.waitForFinished(2000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// RandR monitors over one wide screen: Qt and the window manager see two screens. LEFT takes
// Xvfb's one output (named "screen"), so that output's own monitor gives way and LEFT is primary.
bool splitIntoMonitors(const QString& display) {
    const QStringList commands[] = {
        {"--setmonitor", "LEFT", "1440/381x900/238+0+0", "screen"},
        {"--setmonitor", "RIGHT", "1440/381x900/238+1440+0", "none"},
        {"--output", "screen", "--primary"},
    };
    for (const QStringList& command : commands) {
        QProcess xrandr;
        xrandr.setStandardOutputFile(QProcess::nullDevice());
        xrandr.start("xrandr", QStringList{"-display", display} + command);
        if (!xrandr.waitForFinished(5000) || xrandr.exitStatus() != QProcess::NormalExit ||
            xrandr.exitCode() != 0) {
            fprintf(stderr, "VirtualDisplay: xrandr %s failed: %s\n", qPrintable(command.join(' ')),
                    xrandr.readAllStandardError().constData());
            return false;
        }
    }
    return true;
}

} // namespace

int VirtualDisplay::monitorsFromEnvironment() {
    bool ok = false;
    const int monitors = qEnvironmentVariableIntValue("QUINBLE_TEST_MONITORS", &ok);
    return ok && monitors > 1 ? monitors : 1;
}

bool VirtualDisplay::stockBindingsFromEnvironment() {
    return qEnvironmentVariable("QUINBLE_TEST_WM_BINDINGS") == QLatin1String("stock");
}

VirtualDisplay::WindowManager VirtualDisplay::windowManagerFromEnvironment() {
    const QString name = qEnvironmentVariable("QUINBLE_TEST_WM");
    if (name == QLatin1String("xfwm4"))
        return WindowManager::xfwm4;
    return name == QLatin1String("fluxbox") ? WindowManager::fluxbox : WindowManager::openbox;
}

VirtualDisplay::~VirtualDisplay() {
    stopProcess(m_wmPid);
    // xfconfd ends with its bus.
    stopProcess(m_busPid);
    stopProcess(m_xvfbPid);
}

bool VirtualDisplay::start(int monitors, WindowManager manager) {
    if (!m_dir.isValid() || monitors < 1 || monitors > 2)
        return false;
    // Parallel test processes race for display numbers: a server that loses the lock exits, and we
    // try the next number.
    const int first = 100 + static_cast<int>(::getpid() % 400);
    for (int number = first; number < first + 50 && m_display.isEmpty(); ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        const QString candidate = QStringLiteral(":%1").arg(number);
        QProcess xvfb;
        xvfb.setProgram("Xvfb");
        const QString size = monitors == 2 ? QStringLiteral("2880x900x24") : QStringLiteral("1440x900x24");
        // -noreset keeps the monitors when the last client leaves.
        xvfb.setArguments({candidate, "-screen", "0", size, "-nolisten", "tcp", "-noreset"});
        xvfb.setStandardOutputFile(QProcess::nullDevice());
        xvfb.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (!xvfb.startDetached(&pid))
            return false;
        if (waitForDisplay(number, pid)) {
            m_xvfbPid = pid;
            m_display = candidate;
        } else {
            stopProcess(pid);
        }
    }
    if (m_display.isEmpty()) {
        fprintf(stderr, "VirtualDisplay: no Xvfb server came up\n");
        return false;
    }
    qputenv("DISPLAY", m_display.toLocal8Bit());
    if (monitors == 2 && !splitIntoMonitors(m_display))
        return false;

    switch (manager) {
    case WindowManager::xfwm4:
        return startXfwm4();
    case WindowManager::fluxbox:
        return startFluxbox();
    case WindowManager::openbox:
        break;
    }
    return startOpenbox();
}

bool VirtualDisplay::startOpenbox() {
    QString rc = m_dir.filePath("rc.xml");
    if (stockBindingsFromEnvironment()) {
        rc = QString::fromLatin1(kStockOpenboxConfig);
    } else {
        QFile rcFile(rc);
        if (!rcFile.open(QIODevice::WriteOnly))
            return false;
        rcFile.write(kOpenboxConfig);
        rcFile.close();
    }
    QProcess wm;
    wm.setProgram("openbox");
    wm.setArguments({"--config-file", rc});
    wm.setStandardOutputFile(QProcess::nullDevice());
    wm.setStandardErrorFile(m_dir.filePath("wm.log"));
    if (!wm.startDetached(&m_wmPid))
        return false;
    return waitForManager("openbox");
}

// xfwm4 reads its settings from xfconfd, which the session bus starts; without one it exits. Its bus
// is its own (the tests' buses stay theirs), and the accessibility bus stays off.
bool VirtualDisplay::startXfwm4() {
    const QString bus = "unix:path=" + m_dir.filePath("bus");
    QProcess daemon;
    daemon.setProgram("dbus-daemon");
    daemon.setArguments({"--session", "--address=" + bus, "--nofork", "--nopidfile"});
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(m_dir.filePath("bus.log"));
    if (!daemon.startDetached(&m_busPid) ||
        !eventually([this] { return QFile::exists(m_dir.filePath("bus")); }, std::chrono::seconds(10))) {
        fprintf(stderr, "VirtualDisplay: no session bus for xfwm4\n");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    env.insert("NO_AT_BRIDGE", "1");
    env.remove("SESSION_MANAGER");
    QProcess wm;
    wm.setProgram("xfwm4");
    wm.setArguments({"--replace", "--compositor=off"});
    wm.setProcessEnvironment(env);
    wm.setStandardOutputFile(QProcess::nullDevice());
    wm.setStandardErrorFile(m_dir.filePath("wm.log"));
    if (!wm.startDetached(&m_wmPid))
        return false;
    return waitForManager("xfwm4");
}

// fluxbox with its own settings file, no key bindings and no toolbar: nothing of it but frames. Its
// style's wallpaper goes to fbsetbg, which finds no setter on a test machine and says so in a window of
// its own: a silent one stands in.
bool VirtualDisplay::startFluxbox() {
    const QString keys = m_dir.filePath("fluxbox-keys");
    const QString init = m_dir.filePath("fluxbox-init");
    const QString bin = m_dir.filePath("fluxbox-bin");
    const QString setter = bin + "/fbsetbg";
    QFile keysFile(keys);
    QFile initFile(init);
    QFile setterFile(setter);
    if (!QDir().mkpath(bin) || !keysFile.open(QIODevice::WriteOnly) || !initFile.open(QIODevice::WriteOnly) ||
        !setterFile.open(QIODevice::WriteOnly))
        return false;
    keysFile.close();
    initFile.write(QStringLiteral("session.keyFile: %1\n"
                                  "session.screen0.toolbar.visible: false\n"
                                  "session.screen0.slit.autoHide: true\n")
                       .arg(keys)
                       .toUtf8());
    initFile.close();
    setterFile.write("#!/bin/sh\nexit 0\n");
    setterFile.close();
    setterFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin + ":" + env.value("PATH"));
    QProcess wm;
    wm.setProgram("fluxbox");
    wm.setArguments({"-rc", init});
    wm.setProcessEnvironment(env);
    wm.setStandardOutputFile(QProcess::nullDevice());
    wm.setStandardErrorFile(m_dir.filePath("wm.log"));
    if (!wm.startDetached(&m_wmPid))
        return false;
    return waitForManager("fluxbox");
}

bool VirtualDisplay::waitForManager(const char* name) {
    bool named = false;
    for (int i = 0; i < 400 && isRunning(m_wmPid) && !named; ++i) {
        QProcess probe;
        probe.start("xprop", {"-display", m_display, "-root", "_NET_SUPPORTING_WM_CHECK"});
        probe.waitForFinished(2000);
        named = probe.readAllStandardOutput().contains("window id");
        if (!named)
            QThread::msleep(25);
    }
    if (named && framesWindows())
        return true;
    fprintf(stderr, "VirtualDisplay: %s %s %s (%s)\n", name, named ? "frames no window on" : "did not take",
            qPrintable(m_display), isRunning(m_wmPid) ? "it runs" : "it exited");
    QFile log(m_dir.filePath("wm.log"));
    if (log.open(QIODevice::ReadOnly))
        fprintf(stderr, "%s\n", log.readAll().constData());
    return false;
}
