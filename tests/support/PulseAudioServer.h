#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private PulseAudio server with one null sink ("quinble_test_sink"), one null source
// ("quinble_test_source") and stream-restore loaded. start() points PULSE_SERVER, HOME and
// XDG_RUNTIME_DIR of this process at it; the server is stopped by its own pid.
class PulseAudioServer {
public:
    PulseAudioServer() = default;
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    bool start();
    void stop();
    // Ends the server at once (SIGKILL), as a crash would.
    void crash();
    QString serverAddress() const { return "unix:" + m_dir.filePath("run/native"); }
    // Runs pactl against this server and returns its standard output ("" on failure).
    QString pactl(const QStringList& arguments) const;
    // A second null sink ("quinble_test_mic") whose monitor, remapped into a plain source
    // ("quinble_test_mic_input"), becomes the default source: what is played into it is what the
    // microphone hears.
    bool addMicrophone();
    // Starts paplay on a sound file into a sink (the default one when empty); the caller waits for it.
    std::unique_ptr<QProcess> play(const QString& file, const QString& sink = {}) const;

private:
    QTemporaryDir m_dir;
    qint64 m_pid = 0;
};
