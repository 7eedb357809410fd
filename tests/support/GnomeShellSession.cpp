/*
 * Runs a headless GNOME Shell on private system and session buses and drives it for tests. start()
 * brings up the system bus with a mocked logind, then startShell() adds the session bus, the
 * settings and the shell, each needing the one before. From then on nearly everything goes through
 * eval(), which runs JavaScript inside the shell and returns the script's last value as JSON text,
 * or nothing on failure. Input comes from two virtual devices that startShell() leaves on the
 * shell's global object, so pointer and key calls need a finished start.
 */
#include "support/GnomeShellSession.h"

#include "support/ChildProcess.h"
#include "support/Eventually.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Serves as both the bus name and the interface name in eval().
const QString kShell = QStringLiteral("org.gnome.Shell");
// The shell creates this display and its clients look for it, so --wayland-display and
// WAYLAND_DISPLAY must both use it.
const QString kDisplayName = QStringLiteral("wayland-quinble-test");
// Where the dialog's main button (Take Screenshot, then Share) sits: the right end of its header bar.
const QPoint kHeaderButtonFromTopRight(-40, 22);

// Turns text into a quoted JavaScript literal by letting the JSON writer do the escaping: for Hi
// it writes {"s":"Hi"}, the part after the first colon is "Hi"}, and dropping the last character
// leaves "Hi". Later colons in the text survive, because section() runs to the end.
QString jsString(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"s", text}}).toJson(QJsonDocument::Compact))
        .section(':', 1)
        .chopped(1);
}

// Wraps the value in an array, so that a bare string, number or null parses as a document too: "a"
// becomes ["a"], whose first element is returned. Text that does not parse gives an invalid
// QVariant, which reads as an empty string or list.
QVariant fromJson(const QString& json) {
    return QJsonDocument::fromJson(("[" + json + "]").toUtf8()).toVariant().toList().value(0);
}

// An [x, y, width, height] the shell gave.
// Mutter starts XWayland only where the shared X socket folder is mode 1777, as an X server makes it.
bool sharedX11SocketFolder() {
    const QString folder = QStringLiteral("/tmp/.X11-unix");
    // chmod sets the mode explicitly, because the one mkpath gives depends on the umask. A folder
    // that already exists is left alone and only checked below.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        ::chmod(qPrintable(folder), 01777);
    struct stat status {};
    // The mask drops the file type bits, leaving the permissions and the sticky bit to compare.
    return ::stat(qPrintable(folder), &status) == 0 && (status.st_mode & 07777) == 01777;
}

} // namespace

// Starts nothing yet. The extensions are the UUIDs to enable, and each size becomes one virtual
// monitor.
GnomeShellSession::GnomeShellSession(QStringList extensions, QList<QSize> monitors)
    : m_extensions(std::move(extensions))
    , m_monitors(std::move(monitors)) {}

// The shell goes before the session bus it is connected to.
GnomeShellSession::~GnomeShellSession() {
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    stopProcess(m_shellPid);
    // The portal and everything else the bus started end with it.
    stopProcess(m_sessionBusPid);
}

// On failure the reason goes to `error`, which must not be null here or in startShell().
bool GnomeShellSession::start(QString* error) {
    if (!m_dir.isValid() || !m_systemBus.start() ||
        !m_systemBus.startTemplate("logind", "org.freedesktop.login1")) {
        *error = "no private system bus with logind";
        return false;
    }
    // The session is registered as c1, the same id that startShell() puts into XDG_SESSION_ID, so
    // that the shell finds its own session in the mock.
    const QDBusMessage session =
        m_systemBus.mockCall("org.freedesktop.login1", "/org/freedesktop/login1", "AddSession",
                             {"c1", "seat0", uint(getuid()), qEnvironmentVariable("USER", "root"), true});
    if (session.type() != QDBusMessage::ReplyMessage) {
        *error = "logind mock: " + session.errorMessage();
        return false;
    }
    return startShell(error);
}

bool GnomeShellSession::startShell(QString* error) {
    const QString runtime = m_dir.filePath("runtime");
    QDir().mkpath(runtime);
    // A runtime folder has to be accessible to its owner alone.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_dir.filePath("home");
    // Each folder is appended to the private home, the empty one meaning the home itself, so
    // settings, caches and data stay out of the real user's folders.
    for (const auto& [name, folder] : {std::pair{"HOME", ""},
                                       {"XDG_CONFIG_HOME", "/.config"},
                                       {"XDG_DATA_HOME", "/.local/share"},
                                       {"XDG_CACHE_HOME", "/.cache"},
                                       {"XDG_STATE_HOME", "/.local/state"}}) {
        QDir().mkpath(home + folder);
        env.insert(name, home + folder);
    }
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("XDG_CURRENT_DESKTOP", "GNOME");
    env.insert("XDG_SESSION_DESKTOP", "gnome");
    env.insert("XDG_SESSION_ID", "c1");
    env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus.address());
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("session_bus"));
    // The services the bus starts (the portal's GNOME backend is a GTK program) find the shell's display.
    env.insert("WAYLAND_DISPLAY", kDisplayName);
    // Without these two, programs in the session cannot end up on the display or the Qt platform
    // the test itself runs with.
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // Stored before anything starts; the XWayland variables are added once the shell is up.
    m_environment = env;

    QProcess daemon;
    daemon.setProgram("dbus-daemon");
    // With --nofork the process id that startDetached() reports stays the daemon's own, which the
    // destructor needs to stop it.
    daemon.setArguments(
        {"--session", "--address=" + env.value("DBUS_SESSION_BUS_ADDRESS"), "--nofork", "--nopidfile"});
    daemon.setProcessEnvironment(env);
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(m_dir.filePath("session-bus.log"));
    // startDetached() returns before the daemon listens, so the socket file is awaited before
    // connecting.
    if (!daemon.startDetached(&m_sessionBusPid) ||
        !eventually([&] { return QFile::exists(m_dir.filePath("session_bus")); }, 10s)) {
        *error = "no session bus";
        return false;
    }
    // Qt keeps connection names for the whole process; a random one keeps several sessions apart.
    m_connectionName = "quinble-gnome-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection::connectToBus(env.value("DBUS_SESSION_BUS_ADDRESS"), m_connectionName);
    // No banners: the shell's own (its warning about a session as root among them) would lie over the
    // top centre, where tests point and look, and the calendar lets them out again once closed.
    if (!setDesktopSetting(env, "org.gnome.desktop.notifications", "show-banners", "false")) {
        *error = "the notification banners could not be turned off";
        return false;
    }
    // Builds the list in the text form gsettings reads: a@x and b@y become ['a@x', 'b@y']. It is
    // written before the shell starts, so the extensions are already enabled when it loads them.
    QStringList quoted;
    for (const QString& uuid : std::as_const(m_extensions))
        quoted.append("'" + uuid + "'");
    if (!m_extensions.isEmpty() &&
        !setDesktopSetting(env, "org.gnome.shell", "enabled-extensions", "[" + quoted.join(", ") + "]")) {
        *error = "the extensions could not be enabled: " + m_extensions.join(' ');
        return false;
    }

    QProcess shell;
    shell.setProgram("gnome-shell");
    // Eval is refused outside unsafe mode, and every later step depends on it. A headless shell
    // has no real monitors, so a size of 1280 by 800 is passed as --virtual-monitor 1280x800.
    QStringList arguments = {"--headless", "--wayland", "--unsafe-mode", "--wayland-display=" + kDisplayName};
    for (const QSize& monitor : std::as_const(m_monitors))
        arguments << "--virtual-monitor"
                  << QStringLiteral("%1x%2").arg(monitor.width()).arg(monitor.height());
    if (!sharedX11SocketFolder())
        arguments.append("--no-x11");
    shell.setArguments(arguments);
    shell.setProcessEnvironment(env);
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(m_dir.filePath("shell.log"));
    // A first successful eval() proves that the shell is on the bus and accepts scripts, which a
    // running process alone would not.
    if (!shell.startDetached(&m_shellPid) || !eventually([&] { return eval("true").has_value(); }, 60s)) {
        *error = "the shell did not start; its log is " + m_dir.filePath("shell.log");
        return false;
    }
    // XWayland's display, as the shell hands it to the programs it starts.
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
        // An unset variable becomes an empty string in the script, and a failed call becomes the
        // JSON for one. Either way m_environment keeps what it had, as when the shell runs with
        // --no-x11.
        const QString value =
            fromJson(eval(QStringLiteral("imports.gi.GLib.getenv('%1') ?? ''").arg(name)).value_or("\"\""))
                .toString();
        if (!value.isEmpty())
            m_environment.insert(name, value);
    }
    // The shell opens its overview once its start-up animation ends: hidden only after that.
    if (!eventually([&] { return eval("Main.layoutManager._startingUp") == "false"; }, 60s)) {
        *error = "the shell did not finish starting up";
        return false;
    }
    // The devices are stored on `global` because each eval() is a separate script: local constants
    // are gone afterwards, while later calls reach these by name. The closing `true` gives Eval a
    // plain value to return.
    const std::optional<QString> ready = eval(QStringLiteral(R"(
        const Clutter = imports.gi.Clutter;
        const seat = Clutter.get_default_backend().get_default_seat();
        global._quinbleKeyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        global._quinblePointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        Main.overview.hide();
        true)"),
                                              error);
    // Hiding is animated, so the session counts as ready only once the overview is really gone.
    return ready && eventually([&] { return eval("Main.overview.visible") == "false"; }, 20s);
}

// In the session's own settings (dconf under its XDG_CONFIG_HOME), as a user's Settings app would.
bool GnomeShellSession::setDesktopSetting(const QProcessEnvironment& env, const QString& schema,
                                          const QString& key, const QString& value) const {
    // Needs the session bus to be running, since dconf writes through it. The value is in GVariant
    // text, and a program that cannot start, fails or takes over 30 seconds gives false.
    QProcess settings;
    settings.setProcessEnvironment(env);
    settings.start("gsettings", {"set", schema, key, value});
    return settings.waitForFinished(30000) && settings.exitStatus() == QProcess::NormalExit &&
           settings.exitCode() == 0;
}

// Looks the connection up by name. Before startShell() has made it, this is an unconnected one
// whose calls fail.
QDBusConnection GnomeShellSession::bus() const {
    return QDBusConnection(m_connectionName);
}

// Blocks for up to 20 seconds. `error` may be null, unlike in start().
std::optional<QString> GnomeShellSession::eval(const QString& script, QString* error) const {
    QDBusMessage call = QDBusMessage::createMethodCall(kShell, "/org/gnome/Shell", kShell, "Eval");
    call << script;
    const QDBusMessage reply = bus().call(call, QDBus::Block, 20000);
    const QList<QVariant> answer = reply.arguments();
    // Eval answers with a success flag and a text. A script that throws still produces a normal
    // reply, with the flag false and the message in the text, so both the reply and the flag are
    // checked.
    if (reply.type() != QDBusMessage::ReplyMessage || answer.size() != 2 || !answer[0].toBool()) {
        if (error)
            *error = reply.errorMessage() + answer.value(1).toString();
        return std::nullopt;
    }
    return answer[1].toString();
}

// The shell delivers the clipboard through a callback, so one script asks and later ones poll for
// the result. The stored value is cleared first, or an earlier call's text could be taken for the
// answer.
std::optional<QString> GnomeShellSession::clipboardText() const {
    if (!eval(R"(global._quinbleClipboard = undefined;
                 imports.gi.St.Clipboard.get_default().get_text(imports.gi.St.ClipboardType.CLIPBOARD,
                     (clipboard, text) => { global._quinbleClipboard = text ?? ""; });
                 true)"))
        return std::nullopt;
    std::optional<QString> text;
    eventually([&] {
        const std::optional<QString> json = eval("global._quinbleClipboard ?? null");
        // A bare null means the callback has not run yet. An empty clipboard arrives as "" and the
        // copied word null as "null", both with their quotes, so neither is mistaken for waiting.
        if (json && *json != "null")
            text = fromJson(*json).toString();
        return text.has_value();
    });
    return text;
}

// Empty when no window has the focus, and also when the shell does not answer.
QString GnomeShellSession::focusedTitle() const {
    return fromJson(eval("global.display.focus_window?.get_title() ?? ''").value_or("\"\"")).toString();
}

// True if at least one window with this title is an X11 client. A failed eval() holds no value and
// so compares unequal to "true", giving false.
bool GnomeShellSession::isX11Window(const QString& title) const {
    return eval(QStringLiteral(R"(
        global.get_window_actors().some(a => a.meta_window.get_title() === %1 &&
            a.meta_window.get_client_type() === imports.gi.Meta.WindowClientType.X11))")
                    .arg(jsString(title))) == "true";
}

// The shell lists window actors from bottom to top, so a larger index is higher: with A, B on
// screen, B has 1 and A has 0, and B is above A. lastIndexOf() takes the topmost window of a
// title, and a missing or hidden window has -1 and makes the answer false.
bool GnomeShellSession::isAbove(const QString& upper, const QString& lower) const {
    return eval(QStringLiteral(R"(
        const titles = global.get_window_actors().filter(a => a.visible).map(a => a.meta_window.get_title());
        const upper = titles.lastIndexOf(%1), lower = titles.lastIndexOf(%2);
        upper >= 0 && lower >= 0 && upper > lower)")
                    .arg(jsString(upper), jsString(lower))) == "true";
}

// The script must end in an array of four numbers: [0,25,1440,875] becomes a rectangle at (0, 25)
// sized 1440 by 875. A null, as for a window not found, has no elements and gives no rectangle.
std::optional<QRect> GnomeShellSession::rectOf(const QString& script) const {
    const std::optional<QString> json = eval(script);
    const QVariantList rect = json ? fromJson(*json).toList() : QVariantList();
    if (rect.size() != 4)
        return std::nullopt;
    return QRect(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt());
}

// Only visible windows count, so a hidden one gives nothing; clickDialogButton() relies on that to
// notice that a dialog has gone.
std::optional<QRect> GnomeShellSession::windowFrame(const QString& title) const {
    return rectOf(QStringLiteral(R"(
        const actor = global.get_window_actors().find(a => a.meta_window.get_title() === %1 && a.visible);
        const r = actor?.meta_window.get_frame_rect();
        r ? [r.x, r.y, r.width, r.height] : null)")
                      .arg(jsString(title)));
}

std::optional<QRect> GnomeShellSession::workArea() const {
    return rectOf(QStringLiteral(R"(
        const r = imports.ui.main.layoutManager.getWorkAreaForMonitor(global.display.get_primary_monitor());
        [r.x, r.y, r.width, r.height])"));
}

// Builds an application entry only to ask the shell's launch context for the token a started
// program would get. Empty on failure.
QString GnomeShellSession::activationToken() const {
    return fromJson(eval(R"(
        const info = imports.gi.Gio.AppInfo.create_from_commandline('quinble', 'Quinble', 0);
        global.create_app_launch_context(0, -1).get_startup_notify_id(info, []))")
                        .value_or("\"\""))
        .toString();
}

// True means that a visible window was found and asked to move; the new position is not awaited.
bool GnomeShellSession::moveWindow(const QString& title, QPoint topLeft) const {
    return eval(QStringLiteral(R"(
        const actor = global.get_window_actors().find(a => a.meta_window.get_title() === %1 && a.visible);
        actor?.meta_window.move_frame(true, %2, %3);
        actor !== undefined)")
                    .arg(jsString(title))
                    .arg(topLeft.x())
                    .arg(topLeft.y())) == "true";
}

// Jumps straight to the point and does not report failure, unlike glidePointer().
void GnomeShellSession::movePointer(QPoint to) const {
    eval(QStringLiteral("global._quinblePointer.notify_absolute_motion(imports.gi.GLib.get_monotonic_time(), "
                        "%1, %2); true")
             .arg(to.x())
             .arg(to.y()));
}

// Moves in small relative steps and waits for the shell to report each one before sending the
// next, so the pointer really passes the points between. False when a step does not arrive within
// 5 seconds or 200 steps are not enough.
bool GnomeShellSession::glidePointer(QPoint to) const {
    constexpr int kStep = 20;
    const auto pointer = [this] {
        const QVariantList at = fromJson(eval("global.get_pointer().slice(0, 2)").value_or("[]")).toList();
        return at.size() == 2 ? std::optional(QPoint(at[0].toInt(), at[1].toInt())) : std::nullopt;
    };
    std::optional<QPoint> at = pointer();
    for (int step = 0; at && *at != to && step < 200; ++step) {
        const QPoint rest = to - *at;
        // The longer axis moves at most 20 pixels and the other in proportion: with (100, 50)
        // left, the scale is 0.2 and the step (20, 10). Under 20 pixels the scale is 1, so the
        // last step lands exactly on the target. The loop condition rules out a zero distance, and
        // with it a division by zero.
        const double scale = std::min(1.0, double(kStep) / std::max(std::abs(rest.x()), std::abs(rest.y())));
        const QPoint next =
            *at + QPoint(int(std::lround(rest.x() * scale)), int(std::lround(rest.y() * scale)));
        eval(QStringLiteral("global._quinblePointer.notify_relative_motion("
                            "imports.gi.GLib.get_monotonic_time(), %1, %2); true")
                 .arg(next.x() - at->x())
                 .arg(next.y() - at->y()));
        // Refreshes `at` while waiting, so the next round starts from the position the shell
        // reported.
        if (!eventually([&] { return (at = pointer()) && *at == next; }, 5s))
            return false;
    }
    return at == to;
}

void GnomeShellSession::drag(QPoint from, QPoint to) const {
    constexpr int kSteps = 10;
    const auto button = [this](const char* state) {
        eval(QStringLiteral("global._quinblePointer.notify_button(imports.gi.GLib.get_monotonic_time(), 1, "
                            "imports.gi.Clutter.ButtonState.%1); true")
                 .arg(state));
    };
    movePointer(from);
    // The pauses around the press and release give the client time to see the pointer in place
    // first.
    QThread::msleep(150);
    button("PRESSED");
    for (int step = 1; step <= kSteps; ++step) {
        QThread::msleep(30);
        // Multiplying before dividing makes the tenth step end exactly on `to`. Over 105 pixels
        // the first step is 10.5, rounded to 11; ten steps of that rounded size would reach 110.
        movePointer(from + (to - from) * step / kSteps);
    }
    QThread::msleep(150);
    button("RELEASED");
}

void GnomeShellSession::click(QPoint at) const {
    // Separate calls, so that the client sees the pointer arrive before the button.
    movePointer(at);
    QThread::msleep(150);
    for (const char* state : {"PRESSED", "RELEASED"}) {
        eval(QStringLiteral("global._quinblePointer.notify_button(imports.gi.GLib.get_monotonic_time(), 1, "
                            "imports.gi.Clutter.ButtonState.%1); true")
                 .arg(state));
        // Holds the button for a moment, and also keeps the next input from following the release
        // at once.
        QThread::msleep(80);
    }
}

// Takes a key symbol, not a hardware key code: 0xff0d is Return. One key is pressed and released,
// with no modifier added.
void GnomeShellSession::pressKey(uint keyval) const {
    for (const char* state : {"PRESSED", "RELEASED"}) {
        eval(QStringLiteral("global._quinbleKeyboard.notify_keyval(imports.gi.GLib.get_monotonic_time(), %1, "
                            "imports.gi.Clutter.KeyState.%2); true")
                 .arg(keyval)
                 .arg(state));
        QThread::msleep(50);
    }
}

// The shell writes the picture to a file of its own choice of name, suggested here, and returns
// that name, so the image is loaded and deleted under the name from the reply. A null image means
// that the call failed.
QImage GnomeShellSession::screenshot(const QRect& area) const {
    const QString file =
        m_dir.filePath("screenshot-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".png");
    QDBusMessage call = QDBusMessage::createMethodCall(kShell, "/org/gnome/Shell/Screenshot",
                                                       "org.gnome.Shell.Screenshot", "ScreenshotArea");
    call << area.x() << area.y() << area.width() << area.height() << false << file;
    const QDBusMessage reply = bus().call(call, QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool())
        return {};
    QImage image(reply.arguments().value(1).toString());
    QFile::remove(reply.arguments().value(1).toString());
    return image;
}

// A dialog just shown may not take a click yet: the click is repeated until the dialog goes.
bool GnomeShellSession::clickDialogButton(const QString& title) const {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Read again on every attempt, since the dialog may have moved or not be shown yet.
        std::optional<QRect> frame;
        if (!eventually([&] { return (frame = windowFrame(title)).has_value(); }, 30s))
            return false;
        // For a frame at (100, 50) that is 400 wide, topRight() is (499, 50) and the click lands
        // on (459, 72).
        click(frame->topRight() + kHeaderButtonFromTopRight);
        if (eventually([&] { return !windowFrame(title); }, 3s))
            return true;
    }
    return false;
}

// The dialog asks for the kind of screenshot (the whole screen by default), hides while it is taken,
// then shows it and asks whether to share it.
bool GnomeShellSession::shareWholeScreen() const {
    const QString dialog = QStringLiteral("Screenshot");
    // Both rounds press the same spot. The first returns only after the dialog has hidden, so the
    // second waits for it to come back instead of clicking the first one again.
    return clickDialogButton(dialog) && clickDialogButton(dialog);
}
