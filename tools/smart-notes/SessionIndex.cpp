#include "tools/smart-notes/SessionIndex.h"

#include "tools/smart-notes/MeetingSession.h"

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
constexpr quint32 kVersion = 2;

// The cache speaks for one sessions folder: another data home reads its own files.
QString folderPath() {
    return MeetingSession::sessionsFolder();
}

// A session file as the system knows it: a rewrite (an atomic replace) changes at least one of these.
struct Identity {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    bool operator==(const Identity&) const = default;
};

// One file of the sessions folder; `readable` false for a file that does not decode, which is then
// not read again until it changes.
struct Record {
    QString name;
    Identity identity;
    bool readable = false;
    SessionIndex::Entry entry;
};

QDataStream& operator<<(QDataStream& out, const Record& r) {
    return out << r.name << r.identity.inode << r.identity.size << r.identity.modifiedNs << r.readable
               << r.entry.id << qint64(r.entry.date.toMSecsSinceEpoch()) << r.entry.title << r.entry.duration
               << r.entry.engine;
}

QDataStream& operator>>(QDataStream& in, Record& r) {
    qint64 date = 0;
    in >> r.name >> r.identity.inode >> r.identity.size >> r.identity.modifiedNs >> r.readable >>
        r.entry.id >> date >> r.entry.title >> r.entry.duration >> r.entry.engine;
    r.entry.date = QDateTime::fromMSecsSinceEpoch(date, Qt::UTC);
    return in;
}

QHash<QString, Record> readCache() {
    QHash<QString, Record> records;
    QFile file(SessionIndex::cachePath());
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = file.readAll();
    QDataStream in(bytes);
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kVersion << folderPath() << qint32(records.size());
    for (const Record& record : records)
        out << record;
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

QList<SessionIndex::Entry> SessionIndex::load() {
    const QString folderName = folderPath();
    QHash<QString, Record> cached = readCache();
    QList<Record> records;
    bool changed = false;
    // One listing and one stat a file: this runs at every opening of the page.
    DIR* listing = ::opendir(QFile::encodeName(folderName).constData());
    while (dirent* item = listing ? ::readdir(listing) : nullptr) {
        const QString name = QFile::decodeName(item->d_name);
        if (!name.endsWith(QLatin1String(".json")))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), item->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        const Identity identity{quint64(info.st_ino), qint64(info.st_size),
                                qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
        const auto hit = cached.constFind(name);
        if (hit != cached.cend() && hit->identity == identity) {
            records.append(*hit);
            cached.erase(hit);
            continue;
        }
        Record record{name, identity, false, {}};
        if (const std::optional<MeetingSession> session =
                MeetingSession::load(folderName + QLatin1Char('/') + name)) {
            record.readable = true;
            record.entry = {session->id,       session->date,           session->title,
                            session->duration, session->summary.engine, {}};
        }
        records.append(record);
        changed = true;
    }
    if (listing)
        ::closedir(listing);
    if (changed || !cached.isEmpty())
        writeCache(records);
    QList<Entry> entries;
    for (const Record& record : records) {
        if (!record.readable)
            continue;
        entries.append(record.entry);
        entries.last().path = folderName + QLatin1Char('/') + record.name;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.date > b.date; });
    return entries;
}
