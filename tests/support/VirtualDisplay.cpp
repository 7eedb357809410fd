#include "support/VirtualDisplay.h"

#include "support/ChildProcess.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <unistd.h>

namespace {

// openbox without key bindings: Debian's default configuration takes Ctrl+Alt+arrows.
const char* kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

bool waitForDisplay(const QString& display, qint64 pid) {
    for (int i = 0; i < 100; ++i) {
        if (!isRunning(pid))
            return false;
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

} // namespace

VirtualDisplay::~VirtualDisplay() {
    stopProcess(m_wmPid);
    stopProcess(m_xvfbPid);
}

bool VirtualDisplay::start() {
    if (!m_dir.isValid())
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
        xvfb.setArguments({candidate, "-screen", "0", "1440x900x24", "-nolisten", "tcp"});
        xvfb.setStandardOutputFile(QProcess::nullDevice());
        xvfb.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (!xvfb.startDetached(&pid))
            return false;
        if (waitForDisplay(candidate, pid)) {
            m_xvfbPid = pid;
            m_display = candidate;
        } else {
            stopProcess(pid);
        }
    }
    if (m_display.isEmpty())
        return false;
    qputenv("DISPLAY", m_display.toLocal8Bit());

    const QString rc = m_dir.filePath("rc.xml");
    QFile rcFile(rc);
    if (!rcFile.open(QIODevice::WriteOnly))
        return false;
    rcFile.write(kOpenboxConfig);
    rcFile.close();
    QProcess wm;
    wm.setProgram("openbox");
    wm.setArguments({"--config-file", rc});
    wm.setStandardOutputFile(QProcess::nullDevice());
    wm.setStandardErrorFile(QProcess::nullDevice());
    if (!wm.startDetached(&m_wmPid))
        return false;
    // The window manager is up once it owns the WM selection of screen 0.
    for (int i = 0; i < 400 && isRunning(m_wmPid); ++i) {
        QProcess probe;
        probe.start("xprop", {"-display", m_display, "-root", "_NET_SUPPORTING_WM_CHECK"});
        probe.waitForFinished(2000);
        if (probe.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(25);
    }
    return false;
}
