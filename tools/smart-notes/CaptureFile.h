#pragma once

#include "platform/audio/AudioCapture.h"
#include "tools/smart-notes/RecorderError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// A CAF file of float samples being written, readable whole at any moment. Created only where
// nothing exists yet, never through a link, readable by the user alone.
class CaptureFile {
public:
    // The folder that takes capture files ($XDG_CACHE_HOME/Quinble/Capture), made private on the way.
    static QString folder();
    // Null with the system's error when the file cannot be made.
    static std::unique_ptr<CaptureFile> create(const QString& path, const CaptureFormat& format,
                                               RecorderError& error);
    // How much audio a capture file holds; 0 when it cannot be read.
    static double seconds(const QString& path);
    // A system-audio file, by its name; the others hold the microphone.
    static bool isSystemAudio(const QString& path);
    // When a recording left behind began: its files were written to until it ended.
    static QDateTime startOf(const QStringList& paths, double seconds);
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // False when the frames could not all be written.
    bool write(const float* samples, qsizetype frames);
    // The text of the last write failure: the system's own reason where the system refused it.
    QString lastError() const { return m_lastError; }
    // How much audio the file holds.
    double writtenSeconds() const;

private:
    CaptureFile(int fd, void* file, quint32 rate);

    int m_fd;
    void* m_file; // SNDFILE
    quint32 m_rate;
    qint64 m_frames = 0;
    QString m_lastError;
};
