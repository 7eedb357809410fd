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
    bool start();
    QString displayName() const { return m_display; }

private:
    qint64 m_xvfbPid = 0;
    qint64 m_wmPid = 0;
    QString m_display;
    QTemporaryDir m_dir;
};
