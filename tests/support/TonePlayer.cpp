/*
 * Plays a generated tone through a child paplay process and finds that process's stream in the
 * sound server's list. The WAV file is made on first use and shared by the players of the process.
 * start records the child's pid, which stop uses to end it and streamIn to recognise its stream.
 */
#include "support/TonePlayer.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>

namespace {

// 8 kHz mono 16-bit PCM: small enough to write at once, long enough for any test.
QString toneFile() {
    static QTemporaryDir dir;
    // Runs once per process, and a failed open is remembered as an empty path, so later starts
    // fail too. The folder is declared first because the path lies inside it.
    static const QString path = [] {
        const QString file = dir.filePath("tone.wav");
        constexpr quint32 rate = 8000;
        constexpr quint32 samples = rate * 120;
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        QDataStream stream(&out);
        stream.setByteOrder(QDataStream::LittleEndian);
        const quint32 dataBytes = samples * 2;
        stream.writeRawData("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes of the 44-byte header: 960000 samples
        // take 1920000 bytes, giving 1920036.
        stream << quint32(36 + dataBytes);
        stream.writeRawData("WAVEfmt ", 8);
        // In order: format block length, PCM, one channel, sample rate, bytes per second, bytes
        // per sample and bits per sample.
        stream << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2)
               << quint16(16);
        stream.writeRawData("data", 4);
        stream << dataBytes;
        for (quint32 i = 0; i < samples; ++i)
            stream << qint16(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        return file;
    }();
    return path;
}

} // namespace

TonePlayer::TonePlayer(QString appName, QString mediaRole)
    : m_appName(std::move(appName))
    , m_mediaRole(std::move(mediaRole)) {}

TonePlayer::~TonePlayer() {
    stop();
}

bool TonePlayer::start() {
    const QString file = toneFile();
    if (file.isEmpty())
        return false;
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments = {"--property=application.name=" + m_appName};
    if (!m_mediaRole.isEmpty())
        arguments.append("--property=media.role=" + m_mediaRole);
    m_process.start("paplay", arguments + QStringList{file});
    if (!m_process.waitForStarted(5000))
        return false;
    m_pid = m_process.processId();
    return true;
}

void TonePlayer::stop() {
    // Makes stop harmless before a start and when repeated, as from the destructor after an
    // explicit stop.
    if (m_pid <= 0)
        return;
    ::kill(pid_t(m_pid), SIGTERM);
    // Allows 3 seconds for a normal exit before killing the child outright.
    if (!m_process.waitForFinished(3000)) {
        ::kill(pid_t(m_pid), SIGKILL);
        m_process.waitForFinished(1000);
    }
    m_pid = 0;
}

std::optional<PlaybackStream> TonePlayer::streamIn(AudioStreams& streams) const {
    // A missing list is treated as an empty one, so the result is nullopt in both cases.
    for (const PlaybackStream& stream : streams.playbackStreams().value_or(QList<PlaybackStream>{})) {
        if (stream.pid == m_pid)
            return stream;
    }
    return std::nullopt;
}
