#pragma once

#include <QString>
#include <QTemporaryDir>

// A private Xvfb server with a window manager on it (openbox, Xfce's xfwm4 with the session bus its
// settings come over, or fluxbox), for tests that need a real X display. Stopped by its own pids when the
// object goes away.
class VirtualDisplay {
public:
    enum class WindowManager { openbox, xfwm4, fluxbox };

    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server, sets DISPLAY for this process and waits until the window manager runs.
    // With two monitors the screen is 2880 × 900, split into LEFT and RIGHT (1440 × 900 each).
    bool start(int monitors = 1, WindowManager manager = WindowManager::openbox);
    // QUINBLE_TEST_MONITORS, else 1: the test list in CMake says which programs want two.
    static int monitorsFromEnvironment();
    // QUINBLE_TEST_WM_BINDINGS=stock: openbox with Debian's configuration and its key bindings
    // (Ctrl+Alt with the arrows switch desktops); else with none.
    static bool stockBindingsFromEnvironment();
    // QUINBLE_TEST_WM=xfwm4: Xfce's window manager, =fluxbox: fluxbox; else openbox. The test list in
    // CMake says which programs run under which.
    static WindowManager windowManagerFromEnvironment();
    QString displayName() const { return m_display; }

private:
    bool startOpenbox();
    bool startXfwm4();
    bool startFluxbox();
    bool waitForManager(const char* name);

    qint64 m_xvfbPid = 0;
    qint64 m_wmPid = 0;
    qint64 m_busPid = 0;
    QString m_display;
    QTemporaryDir m_dir;
};
