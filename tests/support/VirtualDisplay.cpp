#include "support/VirtualDisplay.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

// openbox without key bindings: Debian's default configuration takes Ctrl+Alt+arrows.
const char* kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
)";

bool waitForDisplay(const QString& display) {
    for (int i = 0; i < 100; ++i) {
        QProcess probe;
        probe.setStandardOutputFile(QProcess::nullDevice());
        probe.setStandardErrorFile(QProcess::nullDevice());
        probe.start("xdpyinfo", {"-display", display});
        if (probe.waitForFinished(2000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

VirtualDisplay::~VirtualDisplay() {
    if (m_wmPid > 0)
        ::kill(static_cast<pid_t>(m_wmPid), SIGTERM);
    if (m_xvfbPid > 0)
        ::kill(static_cast<pid_t>(m_xvfbPid), SIGTERM);
}

bool VirtualDisplay::start() {
    if (!m_dir.isValid())
        return false;
    const QString displayFile = m_dir.filePath("display");
    QFile fd(displayFile);
    if (!fd.open(QIODevice::ReadWrite))
        return false;
    // Xvfb picks a free display number and writes it to the descriptor we hand it.
    QProcess xvfb;
    xvfb.setProgram("Xvfb");
    xvfb.setArguments({"-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp"});
    xvfb.setStandardOutputFile(QProcess::nullDevice());
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    const int fdNumber = fd.handle();
    xvfb.setChildProcessModifier([fdNumber] { ::dup2(fdNumber, 3); });
    if (!xvfb.startDetached(&m_xvfbPid))
        return false;
    for (int i = 0; i < 200 && m_display.isEmpty(); ++i) {
        QThread::msleep(25);
        fd.seek(0);
        const QByteArray number = fd.readAll().trimmed();
        if (!number.isEmpty())
            m_display = ":" + QString::fromLatin1(number);
    }
    if (m_display.isEmpty() || !waitForDisplay(m_display))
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
    for (int i = 0; i < 200; ++i) {
        QProcess probe;
        probe.start("xprop", {"-display", m_display, "-root", "_NET_SUPPORTING_WM_CHECK"});
        probe.waitForFinished(2000);
        if (probe.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(25);
    }
    return false;
}
