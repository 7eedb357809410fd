#include "tools/smart-notes/SessionIndex.h"

#include "tools/smart-notes/MeetingSession.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr quint32 kMagic = 0x514E5349; // "QNSI"
constexpr quint32 kVersion = 3;
constexpr auto kDigest = QCryptographicHash::Sha256;

// The cache speaks for one sessions folder: another data home reads its own files.
QString folderPath() {
    return MeetingSession::sessionsFolder();
}

// A session file as the system knows it: a rewrite (an atomic replace) changes at least one of these;
// so does an edit in place within the same tick of the clock, or a change of its mode or owner, which
// move its change time.
struct Identity {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const Identity&) const = default;
};

// One file of the sessions folder that could be read; `readable` false for one that does not decode,
// which is then not read again until it changes. A file that could not be read is not kept.
struct Record {
    QString name;
    Identity identity;
    bool readable = false;
    SessionIndex::Entry entry;
};

QDataStream& operator<<(QDataStream& out, const Record& r) {
    return out << r.name << r.identity.inode << r.identity.size << r.identity.modifiedNs
               << r.identity.changedNs << r.readable << r.entry.id << qint64(r.entry.date.toMSecsSinceEpoch())
               << r.entry.title << r.entry.duration << r.entry.engine;
}

QDataStream& operator>>(QDataStream& in, Record& r) {
    qint64 date = 0;
    in >> r.name >> r.identity.inode >> r.identity.size >> r.identity.modifiedNs >> r.identity.changedNs >>
        r.readable >> r.entry.id >> date >> r.entry.title >> r.entry.duration >> r.entry.engine;
    r.entry.date = QDateTime::fromMSecsSinceEpoch(date, Qt::UTC);
    return in;
}

// The records of a cache whose digest holds: a cache changed in place (a bad disk block, an edit) is
// read again from the files, never believed.
QHash<QString, Record> readCache() {
    QHash<QString, Record> records;
    QFile file(SessionIndex::cachePath());
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = file.readAll();
    const qsizetype digestSize = QCryptographicHash::hashLength(kDigest);
    if (bytes.size() < digestSize)
        return records;
    const QByteArrayView body = QByteArrayView(bytes).first(bytes.size() - digestSize);
    if (QCryptographicHash::hash(body, kDigest) != QByteArrayView(bytes).last(digestSize))
        return records;
    QDataStream in(body.toByteArray());
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0;
    QString folder;
    qint32 count = 0;
    in >> magic >> version >> folder >> count;
    if (magic != kMagic || version != kVersion || folder != folderPath() || count < 0)
        return records;
    records.reserve(std::min<qint32>(count, 1 << 16)); // a damaged count must not take the memory
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Record record;
        in >> record;
        if (in.status() == QDataStream::Ok)
            records.insert(record.name, record);
    }
    // A cut-off cache is read again from the files.
    return in.status() == QDataStream::Ok ? records : QHash<QString, Record>{};
}

// A cache that cannot be written costs only the next reading of the folder.
void writeCache(const QList<Record>& records) {
    const QString path = SessionIndex::cachePath();
    if (!MeetingSession::makePrivateFolder(QFileInfo(path).absolutePath()))
        return;
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kVersion << folderPath() << qint32(records.size());
    for (const Record& record : records)
        out << record;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(body);
    file.write(QCryptographicHash::hash(body, kDigest));
    file.commit();
}

} // namespace

QString SessionIndex::Entry::durationText() const {
    return MeetingSession::durationText(duration);
}

QString SessionIndex::cachePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Quinble/sessions.index");
}

SessionIndex::Listing SessionIndex::load() {
    const QString folderName = folderPath();
    QHash<QString, Record> cached = readCache();
    QList<Record> records;
    Listing listing;
    bool changed = false;
    // One listing and one stat a file: this runs at every opening of the page.
    DIR* folder = ::opendir(QFile::encodeName(folderName).constData());
    while (dirent* item = folder ? ::readdir(folder) : nullptr) {
        const QString name = QFile::decodeName(item->d_name);
        if (!name.endsWith(QLatin1String(".json")))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(folder), item->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        const Identity identity{quint64(info.st_ino), qint64(info.st_size),
                                qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                                qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
        const auto hit = cached.constFind(name);
        if (hit != cached.cend() && hit->identity == identity) {
            records.append(*hit);
            cached.erase(hit);
            continue;
        }
        const QString path = folderName + QLatin1Char('/') + name;
        QString readError;
        Record record{name, identity, false, {}};
        if (const std::optional<MeetingSession> session = MeetingSession::load(path, &readError)) {
            record.readable = true;
            record.entry = {session->id,       session->date,           session->title,
                            session->duration, session->summary.engine, {}};
        } else if (!readError.isEmpty()) {
            // Not kept: once it can be read (its mode or owner set back, a disk back) it is listed. One
            // removed since the folder was listed is simply not there.
            if (QFileInfo::exists(path))
                listing.unreadable.append({path, readError});
            continue;
        }
        records.append(record);
        changed = true;
    }
    if (folder)
        ::closedir(folder);
    if (changed || !cached.isEmpty())
        writeCache(records);
    for (const Record& record : records) {
        if (!record.readable)
            continue;
        listing.entries.append(record.entry);
        listing.entries.last().path = folderName + QLatin1Char('/') + record.name;
    }
    std::stable_sort(listing.entries.begin(), listing.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.date > b.date; });
    return listing;
}
