#pragma once

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// A real GNOME Shell on Wayland, headless, on virtual monitors (one 1280 × 800 unless told otherwise;
// the first is the primary, the others to its right), with a logind of its own
// (the shell needs a session), its own session bus (the desktop portal and its GNOME backend start on
// it on first use), home and runtime folder. Input goes in through virtual devices and state comes
// out through the shell's Eval (it runs with --unsafe-mode). Everything is stopped by its own pid.
class GnomeShellSession {
public:
    // `extensions`: installed shell extensions (by uuid) enabled for the session before it starts.
    explicit GnomeShellSession(QStringList extensions = {}, QList<QSize> monitors = {QSize(1280, 800)});
    ~GnomeShellSession();
    GnomeShellSession(const GnomeShellSession&) = delete;
    GnomeShellSession& operator=(const GnomeShellSession&) = delete;

    // Starts it all and waits until the shell runs, out of its overview, with a keyboard and a pointer.
    bool start(QString* error);
    // What a program started inside the session gets: its buses, runtime folder, Wayland display and,
    // where the shell runs XWayland, its X display.
    QProcessEnvironment environment() const { return m_environment; }
    QDBusConnection bus() const;

    // Runs JavaScript in the shell: the JSON of its value, or none (the error in *error).
    std::optional<QString> eval(const QString& script, QString* error = nullptr) const;
    // A rectangle a script gives as [x, y, width, height]; none where it gives anything else.
    std::optional<QRect> rectOf(const QString& script) const;
    // The clipboard's text as the shell holds it ("" when empty).
    std::optional<QString> clipboardText() const;
    // The title of the window that has the keyboard; "" when none has.
    QString focusedTitle() const;
    // Whether the window of that title is an XWayland client's.
    bool isX11Window(const QString& title) const;
    // Whether the shown window of the first title is stacked above that of the second.
    bool isAbove(const QString& upper, const QString& lower) const;
    // The frame of the shown window of that title.
    std::optional<QRect> windowFrame(const QString& title) const;
    // The primary monitor's area the desktop's bars leave to windows.
    std::optional<QRect> workArea() const;
    // A token as the shell hands one to a program it launches (XDG_ACTIVATION_TOKEN).
    QString activationToken() const;

    // Moves the shown window of that title, as the user dragging it would; false when none is shown.
    bool moveWindow(const QString& title, QPoint topLeft) const;

    void movePointer(QPoint to) const;
    // Moves the pointer to `to` as a mouse does, in small relative steps, each taken by the shell
    // before the next; false when it does not get there.
    bool glidePointer(QPoint to) const;
    // A press at `from`, a move in steps to `to` and a release there, as a user dragging.
    void drag(QPoint from, QPoint to) const;
    void click(QPoint at) const;
    // A press and release of the key (an X keysym, as Clutter's key values are).
    void pressKey(uint keyval) const;
    // The screen's pixels in `area`, as the shell draws them; null when it took none.
    QImage screenshot(const QRect& area) const;
    // Answers the desktop portal's screenshot dialog: the whole screen, then Share. False when the
    // dialog did not show.
    bool shareWholeScreen() const;

private:
    bool startShell(QString* error);
    bool setDesktopSetting(const QProcessEnvironment& env, const QString& schema, const QString& key,
                           const QString& value) const;
    bool clickDialogButton(const QString& title) const;

    QStringList m_extensions;
    QList<QSize> m_monitors;
    PrivateBus m_systemBus{PrivateBus::Role::system};
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QString m_connectionName;
    qint64 m_sessionBusPid = 0;
    qint64 m_shellPid = 0;
};
