/*
 * Launches the built application as a child process with its home and XDG folders in a temporary
 * folder, and ends it when the object goes. Each constructor settles a base environment and hands
 * it to start(), which overrides the variables, runs the caller's preparation and starts the
 * process. Standard output and error go to files in a second temporary folder, so they can be read
 * while the process still runs and stay apart from what it writes at home.
 */
#include "support/AppLaunch.h"

#include <QDir>
#include <QFile>

namespace {

const QString kProgram = QStringLiteral(QUINBLE_BINARY_DIR "/app/quinble");

QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

AppLaunch::AppLaunch(const QString& sessionBus, const QString& runtimeDir,
                     const std::function<void(const QString& home)>& prepare, const QStringList& arguments,
                     const QProcessEnvironment& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    env.insert("DBUS_SESSION_BUS_ADDRESS", sessionBus);
    // The system bus variable gets the same address, so system bus calls do not reach the
    // machine's own bus.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", sessionBus);
    env.insert("QT_QPA_PLATFORM", "xcb");
    start(env, prepare, arguments, extra);
}

AppLaunch::AppLaunch(const QProcessEnvironment& session, const QStringList& arguments,
                     const std::function<void(const QString& home)>& prepare) {
    start(session, prepare, arguments);
}

void AppLaunch::start(QProcessEnvironment env, const std::function<void(const QString& home)>& prepare,
                      const QStringList& arguments, const QProcessEnvironment& extra) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"})
        env.insert(name, m_home.filePath(name));
    env.insert("PULSE_SERVER", "unix:" + m_home.filePath("no-pulse"));
    env.insert("QT_FORCE_STDERR_LOGGING", "1");
    env.remove("QUINBLE_PREVIEW");
    // Comes last, so the caller's values win over those above; an inherited QUINBLE_PREVIEW is
    // gone by now and only this can set it.
    env.insert(extra);
    if (prepare)
        prepare(m_home.path());
    m_process.setProcessEnvironment(env);
    m_process.setProgram(kProgram);
    m_process.setArguments(arguments);
    m_process.setStandardOutputFile(m_output.filePath("stdout"));
    m_process.setStandardErrorFile(m_output.filePath("stderr"));
    m_process.start();
    m_process.waitForStarted(30000);
}

AppLaunch::~AppLaunch() {
    // Members are destroyed after this body, so the temporary folders outlast the process's
    // shutdown.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString AppLaunch::errorOutput() const {
    return readFile(m_output.filePath("stderr"));
}

QString AppLaunch::output() const {
    return readFile(m_output.filePath("stdout"));
}

QStringList AppLaunch::filesWritten() const {
    return QDir(m_home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}
