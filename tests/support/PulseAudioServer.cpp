/*
 * Runs a pulseaudio daemon out of a temporary folder and drives it through the command-line
 * clients pactl and paplay. start() points the environment at the folder, launches the daemon
 * detached and polls it until it answers. The pid stored there is what stop() and crash() act on,
 * while pactl() and play() reach the daemon through its socket address.
 */
#include "support/PulseAudioServer.h"

#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

PulseAudioServer::~PulseAudioServer() {
    stop();
}

bool PulseAudioServer::start() {
    if (!m_dir.isValid())
        return false;
    const QString runtime = m_dir.filePath("run");
    QDir().mkpath(runtime);
    // XDG_RUNTIME_DIR must be accessible to its owner alone, and mkpath() leaves the mode to the
    // umask.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit());
    // Set before the launch, because the detached daemon inherits this environment. stop() does
    // not restore it.
    qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());

    QProcess server;
    server.setProgram("pulseaudio");
    // With -n the default startup script is skipped, so the modules listed here make up the setup;
    // the idle time of -1 keeps the daemon running with no client connected.
    server.setArguments(
        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
         "--load=module-native-protocol-unix socket=" + runtime + "/native auth-anonymous=1",
         "--load=module-null-sink sink_name=quinble_test_sink",
         "--load=module-null-source source_name=quinble_test_source", "--load=module-stream-restore"});
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(m_dir.filePath("pulseaudio.log"));
    if (!server.startDetached(&m_pid))
        return false;
    // A successful launch does not mean that the socket answers yet. The 200 tries with 25 ms
    // pauses add up to 5 s of sleep, plus the time pactl takes.
    for (int i = 0; i < 200; ++i) {
        if (pactl({"info"}).contains("Server Name"))
            return true;
        QThread::msleep(25);
    }
    return false;
}

void PulseAudioServer::stop() {
    stopProcess(m_pid);
    // Cleared so that a later crash() cannot signal a pid that has since gone to another process.
    m_pid = 0;
}

// The check matters because kill() with pid 0 would signal the caller's whole process group.
void PulseAudioServer::crash() {
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGKILL);
    stop();
}

QString PulseAudioServer::pactl(const QStringList& arguments) const {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start("pactl", QStringList{"--server", serverAddress()} + arguments);
    // Also false when pactl could not be started, so a missing program gives an empty string too.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool PulseAudioServer::addMicrophone() {
    // pactl prints the new module's index on success, so empty output means the load failed.
    if (pactl({"load-module", "module-null-sink", "sink_name=quinble_test_mic"}).trimmed().isEmpty())
        return false;
    if (pactl({"load-module", "module-remap-source", "master=quinble_test_mic.monitor",
               "source_name=quinble_test_mic_input"})
            .trimmed()
            .isEmpty())
        return false;
    // Loading a sink may make it the default; the speakers stay the test sink.
    pactl({"set-default-sink", "quinble_test_sink"});
    pactl({"set-default-source", "quinble_test_mic_input"});
    // Reading the default back confirms the change, since the output of the set commands is not
    // looked at.
    return pactl({"get-default-source"}).trimmed() == "quinble_test_mic_input";
}

std::unique_ptr<QProcess> PulseAudioServer::play(const QString& file, const QString& sink) const {
    QStringList arguments{"--server", serverAddress()};
    if (!sink.isEmpty())
        arguments << "--device" << sink;
    auto player = std::make_unique<QProcess>();
    player->setStandardOutputFile(QProcess::nullDevice());
    player->setStandardErrorFile(QProcess::nullDevice());
    player->start("paplay", arguments << file);
    // Returned while it may still be playing; destroying the QProcess kills a player that has not
    // finished.
    return player;
}
