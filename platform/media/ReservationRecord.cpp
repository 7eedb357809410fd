/*
 * Writes a small JSON note naming two files by path, device and inode, and later deletes those
 * files if the process that wrote the note has gone. The constructor locks the note and keeps it
 * open, so the lock lasts as long as the object or its process. The launch sweep tries the same
 * lock on the notes it finds: a refused lock means a live owner, a granted one lets it delete what
 * still matches and then the note itself.
 */
#include "platform/media/ReservationRecord.h"

#include "core/FileLog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNameTries = 16;
constexpr qint64 kMaxNoteBytes = 64 * 1024;
const QString kNoteSuffix = QStringLiteral(".json");

QString changeTime(const struct stat& info) {
    // Nanoseconds are padded to nine digits: 5 s and 42 ns become 5.000000042, so equal text means
    // equal time.
    return QStringLiteral("%1.%2")
        .arg(info.st_ctim.tv_sec)
        .arg(info.st_ctim.tv_nsec, 9, 10, QLatin1Char('0'));
}

// A file by path and identity. The reserved name is also known by the time it was made, as a file put
// in its place later may get the same inode.
QJsonObject identity(const QString& path, bool withChangeTime) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Device and inode go in as text because JSON numbers are commonly read as doubles, which are
    // exact just up to 2^53.
    QJsonObject noted{{"path", path},
                      {"device", QString::number(quint64(info.st_dev))},
                      {"inode", QString::number(quint64(info.st_ino))}};
    if (withChangeTime)
        noted.insert("changed", changeTime(info));
    return noted;
}

// Removes the noted file when it is still the one noted (and, for a reserved name, still empty).
bool removeIfSame(const QJsonObject& noted, bool reserved) {
    const QByteArray path = QFile::encodeName(noted.value("path").toString());
    struct stat info {};
    // lstat looks at a link itself, so a link put at the path fails the regular-file test. An
    // empty path, as from a note that did not parse, matches nothing.
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        QString::number(quint64(info.st_dev)) != noted.value("device").toString() ||
        QString::number(quint64(info.st_ino)) != noted.value("inode").toString() ||
        (reserved && (info.st_size != 0 || changeTime(info) != noted.value("changed").toString())))
        return false;
    return ::unlink(path.constData()) == 0;
}

// Reads at most 64 KiB, in as many reads as it takes; an error ends the loop like the end of the
// file and gives back what came so far.
QByteArray readNote(int fd) {
    QByteArray bytes(kMaxNoteBytes, '\0');
    qsizetype size = 0;
    for (ssize_t n;
         size < bytes.size() && (n = ::read(fd, bytes.data() + size, size_t(bytes.size() - size))) > 0;)
        size += n;
    bytes.truncate(size);
    return bytes;
}

// A note whose process has ended: its leftovers go, then the note.
void settle(const QString& notePath) {
    const QByteArray path = QFile::encodeName(notePath);
    // O_NOFOLLOW turns down a link, and O_NONBLOCK keeps the open from waiting should the name be
    // a pipe.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // Held: its export is still running.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    const QJsonObject note = QJsonDocument::fromJson(readNote(fd)).object();
    const QJsonObject reserved = note.value("reserved").toObject();
    const QJsonObject partial = note.value("partial").toObject();
    // Committed but never handed over: the partial file now under the reserved name.
    QJsonObject committed = partial;
    // A rename keeps the inode, so a partial file committed under the reserved name is found there
    // by its own device and inode.
    committed.insert("path", reserved.value("path"));
    const bool removed = removeIfSame(reserved, true) || removeIfSame(committed, false);
    if (removeIfSame(partial, false) || removed)
        appLog(QStringLiteral("Removed what an export that did not finish left for %1")
                   .arg(reserved.value("path").toString()));
    ::unlink(path.constData());
    ::close(fd);
}

} // namespace

QString ReservationRecord::standardFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + "/.local/state";
    return state + "/Quinble/Reservations";
}

void ReservationRecord::removeLeftovers(const QString& folder) {
    const QDir notes(folder);
    for (const QString& name : notes.entryList({'*' + kNoteSuffix}, QDir::Files | QDir::Hidden))
        settle(notes.filePath(name));
}

ReservationRecord::ReservationRecord(const QString& folder, const QString& reserved, const QString& partial) {
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (int attempt = 0; attempt < kNameTries && m_fd < 0; ++attempt) {
        const QString candidate =
            folder +
            QStringLiteral("/%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')) +
            kNoteSuffix;
        m_fd = ::open(QFile::encodeName(candidate).constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            m_path = candidate;
        else if (errno != EEXIST)
            return;
    }
    if (m_fd < 0)
        return;
    const QByteArray note = QJsonDocument(QJsonObject{{"reserved", identity(reserved, true)},
                                                      {"partial", identity(partial, false)}})
                                .toJson();
    // A failed lock or a short write takes the note away again and leaves m_fd at -1, which the
    // destructor reads as nothing to drop.
    if (::flock(m_fd, LOCK_EX) != 0 || ::write(m_fd, note.constData(), size_t(note.size())) != note.size()) {
        ::unlink(QFile::encodeName(m_path).constData());
        ::close(m_fd);
        m_fd = -1;
    }
}

ReservationRecord::~ReservationRecord() {
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}
