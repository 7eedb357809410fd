#pragma once

#include <QString>
#include <QTemporaryDir>

// A private Xvfb server with openbox on it, for tests that need a real X display.
// Stopped by its own pids when the object goes away.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server, sets DISPLAY for this process and waits until the window manager runs.
    // With two monitors the screen is 2880 × 900, split into LEFT and RIGHT (1440 × 900 each).
    bool start(int monitors = 1);
    // QUINBLE_TEST_MONITORS, else 1: the test list in CMake says which programs want two.
    static int monitorsFromEnvironment();
    // QUINBLE_TEST_WM_BINDINGS=stock: openbox with Debian's configuration and its key bindings
    // (⌃⌥ with the arrows switch desktops); else with none.
    static bool stockBindingsFromEnvironment();
    QString displayName() const { return m_display; }

private:
    qint64 m_xvfbPid = 0;
    qint64 m_wmPid = 0;
    QString m_display;
    QTemporaryDir m_dir;
};
