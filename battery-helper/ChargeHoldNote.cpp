/*
 * Keeps the note as a small file in a private folder; writing and looking it up both first check
 * that the folder belongs to this user.
 */
#include "battery-helper/ChargeHoldNote.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

ChargeHoldNote::ChargeHoldNote(const QString& folder)
    : m_folder(folder)
    , m_path(folder + QStringLiteral("/charge-held")) {}

bool ChargeHoldNote::write(const QString& batteryFolder) {
    const QByteArray folder = QFile::encodeName(m_folder);
    // An existing folder is fine here; whose it is gets checked next. The parent must already
    // exist.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    if (!ownFolder())
        return false;
    // Replaces the note only on commit, so a reader never finds it half written.
    QSaveFile note(m_path);
    if (!note.open(QIODevice::WriteOnly))
        return false;
    note.write(QByteArray::number(::getpid()) + '\n' + QFile::encodeName(batteryFolder) + '\n');
    return note.commit();
}

bool ChargeHoldNote::exists() const {
    return ownFolder() && QFile::exists(m_path);
}

bool ChargeHoldNote::remove() {
    // A note that is already gone counts as removed.
    return !QFile::exists(m_path) || QFile::remove(m_path);
}

// Only a real directory of this user's, never one somebody else made or a link to elsewhere.
bool ChargeHoldNote::ownFolder() const {
    struct stat info {};
    // lstat, unlike stat, does not follow a link, so a link fails the directory test.
    return ::lstat(QFile::encodeName(m_folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}
