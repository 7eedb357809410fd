#include "tools/smart-notes/CaptureFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// No byte left for this user where the file goes: its folder, or the folder it would be made in.
bool isFull(int systemError, const QString& path) {
    if (systemError == ENOSPC || systemError == EDQUOT)
        return true;
    for (QString folder = QFileInfo(path).absolutePath(); !folder.isEmpty() && folder != QLatin1String("/");
         folder = QFileInfo(folder).absolutePath()) {
        struct statvfs space {};
        if (::statvfs(QFile::encodeName(folder).constData(), &space) == 0)
            return space.f_bavail == 0;
    }
    return false;
}

// Why the file cannot be made, said as the page shows it: a full disk by name and place, not as a
// fault of the sound server.
RecorderError fileError(const char* domain, int code, const QString& reason, int systemError,
                        const QString& path) {
    const QString where = QFileInfo(QFileInfo(path).absolutePath()).absolutePath();
    if (isFull(systemError, path))
        return RecorderError{QStringLiteral("POSIX"), ENOSPC,
                             QStringLiteral("The disk is full: there is no room to record in ") + where +
                                 QStringLiteral(". Free some space, then start again.")};
    return RecorderError{QString::fromLatin1(domain), code,
                         QStringLiteral("Couldn’t create the recording file in ") + where +
                             QStringLiteral(" (") + reason + QStringLiteral(").")};
}

} // namespace

QString CaptureFile::folder() {
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Quinble/Capture";
    QDir().mkpath(path);
    // An hour of audio from a meeting is nobody else's business.
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

std::unique_ptr<CaptureFile> CaptureFile::create(const QString& path, const CaptureFormat& format,
                                                 RecorderError& error) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int systemError = errno;
        error = fileError("POSIX", systemError, QString::fromLocal8Bit(std::strerror(systemError)),
                          systemError, path);
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.rate);
    info.channels = static_cast<int>(format.channels);
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        // The header could not be written: libsndfile calls a full disk a "System error.".
        const int systemError = errno;
        const int code = sf_error(nullptr);
        error = fileError("libsndfile", code, QString::fromUtf8(sf_error_number(code)), systemError, path);
        ::close(fd);
        return nullptr;
    }
    // The header follows every write, so a recording cut short by a crash or a kill still reads
    // back whole.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::unique_ptr<CaptureFile>(new CaptureFile(fd, file, format.rate));
}

double CaptureFile::seconds(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return 0;
    sf_close(file);
    return info.samplerate > 0 ? double(info.frames) / info.samplerate : 0;
}

bool CaptureFile::isSystemAudio(const QString& path) {
    return QFileInfo(path).fileName().contains(QLatin1String("quinble-meeting-system-"));
}

QDateTime CaptureFile::startOf(const QStringList& paths, double seconds) {
    QDateTime end;
    for (const QString& path : paths) {
        const QDateTime written = QFileInfo(path).lastModified().toUTC();
        if (written.isValid() && (!end.isValid() || written > end))
            end = written;
    }
    return end.isValid() ? end.addMSecs(-qint64(seconds * 1000)) : end;
}

CaptureFile::CaptureFile(int fd, void* file, quint32 rate)
    : m_fd(fd)
    , m_file(file)
    , m_rate(rate) {}

CaptureFile::~CaptureFile() {
    sf_close(static_cast<SNDFILE*>(m_file));
    ::close(m_fd);
}

bool CaptureFile::write(const float* samples, qsizetype frames) {
    errno = 0;
    const sf_count_t written = sf_writef_float(static_cast<SNDFILE*>(m_file), samples, frames);
    const int code = errno;
    m_frames += written;
    if (written == frames)
        return true;
    // libsndfile folds the system's reason into a sentence of its own.
    m_lastError = code != 0 ? QString::fromLocal8Bit(std::strerror(code))
                            : QString::fromUtf8(sf_strerror(static_cast<SNDFILE*>(m_file)));
    return false;
}

double CaptureFile::writtenSeconds() const {
    return m_rate > 0 ? double(m_frames) / m_rate : 0;
}
