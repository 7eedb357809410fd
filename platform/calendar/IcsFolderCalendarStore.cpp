/*
 * Finds the calendar files under the data home, hands their paths to the reader that the calendar
 * module supplies, and keeps the list of files to read first from one run to the next. A read goes
 * from calendarFiles(), which lists afresh each time, through logLeftOut() to the reader's
 * events(), and comes back with what the listing left out added to it. The read-first set and the
 * list logged last are members that events() changes without a lock, so its calls must not
 * overlap. The access methods look at the same folders but leave that state alone.
 */
#include "platform/calendar/IcsFolderCalendarStore.h"

#include "core/FileLog.h"
#include "platform/calendar/CalendarFileReader.h"
#include "platform/links/LinkOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <vector>

namespace {

// The list of files read first holds paths of calendar files, at most as many as are read.
constexpr qint64 kMaxReadFirstBytes = 64 * 1024 * 1024;

} // namespace

// `opener` is kept by reference and must outlive the store. The string given to m_reader names the
// factory function defined in IcsCalendarFileReader.cpp; rename them together.
IcsFolderCalendarStore::IcsFolderCalendarStore(QString dataHome, LinkOpener& opener, QString modulePath,
                                               int maxFiles, QString readFirstFile)
    : m_dataHome(std::move(dataHome))
    , m_opener(opener)
    , m_maxFiles(maxFiles)
    , m_readFirstFile(std::move(readFirstFile))
    , m_reader(std::move(modulePath), "quinbleCreateCalendarFileReader") {}

IcsFolderCalendarStore::~IcsFolderCalendarStore() = default;

QString IcsFolderCalendarStore::standardDataHome() {
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG base directory rules have relative paths ignored, so a value such as `data` falls
    // back to the home folder just as an unset or empty one does.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString IcsFolderCalendarStore::standardReadFirstFile() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Quinble/calendar-files-read-first.json");
}

QString IcsFolderCalendarStore::calendarsFolder() const {
    return m_dataHome + QStringLiteral("/Quinble/Calendars");
}

namespace {

// Looks one folder down: a source folder `work` counts when it holds a file `calendar.ics`.
// Without an evolution folder entryList() is empty, and so is the result.
QStringList evolutionCalendars(const QString& dataHome) {
    QStringList files;
    const QDir sources(dataHome + QStringLiteral("/evolution/calendar"));
    for (const QString& source : sources.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString file = sources.filePath(source + QStringLiteral("/calendar.ics"));
        if (QFileInfo(file).isFile())
            files.append(file);
    }
    return files;
}

// Lists calendar files in name order, each real file and folder once: a link back to a folder above, or a
// second link to a file, adds nothing. Files below the levels searched are looked for all the same, so that
// they can be named; every file found counts towards the most listed.
class CalendarFolderWalk {
public:
    explicit CalendarFolderWalk(int maxFiles)
        : m_maxFiles(maxFiles) {}

    // Depth first, with a stack of its own in place of recursion. Files in the root have depth 0,
    // so with kMaxDepth at 2 `a/b/x.ics` is listed, while `a/b/c/x.ics`, at depth 3, is named as
    // too deep.
    void walkFolder(const QString& root) {
        const QString rootReal = QFileInfo(root).canonicalFilePath();
        if (rootReal.isEmpty() || !QFileInfo(rootReal).isDir())
            return;
        // The root counts as seen from the start, so a link below that leads back to it is not
        // walked again.
        m_folders.insert(rootReal);
        std::vector<Level> levels;
        levels.push_back({entries(root), 0, rootReal, 0});
        while (!levels.empty() && !m_full) {
            // This reference points into the vector, and the push_back() below may move the
            // elements. The entry and the depth are therefore copied out, and `level` must not be
            // used after the push.
            Level& level = levels.back();
            if (level.next == level.entries.size()) {
                levels.pop_back();
                continue;
            }
            const QFileInfo entry = level.entries[level.next++];
            // A link has to be resolved on disk. For a plain entry the parent's real path plus its
            // name is already the real path, which spares a lookup for each file of a large
            // folder.
            const QString real =
                entry.isSymLink() ? entry.canonicalFilePath() : level.real + u'/' + entry.fileName();
            if (real.isEmpty())
                continue; // a link that leads nowhere
            const int depth = level.depth;
            if (entry.isDir()) {
                if (!m_folders.contains(real)) {
                    m_folders.insert(real);
                    levels.push_back({entries(entry.filePath()), 0, real, depth + 1});
                }
            } else if (entry.suffix().compare(QLatin1String("ics"), Qt::CaseInsensitive) == 0) {
                add(entry.filePath(), real, depth > IcsFolderCalendarStore::kMaxDepth);
            }
        }
    }

    // The depth rule does not apply to files named outright. One that has gone since it was found
    // has no canonical path and is passed over.
    void addFile(const QString& path) {
        const QString real = QFileInfo(path).canonicalFilePath();
        if (!real.isEmpty() && !m_full)
            add(path, real, false);
    }

    // Moves the listing out, so it is called once, after the last folder and file.
    IcsFolderCalendarStore::Listing take() { return std::move(m_listing); }

private:
    struct Level {
        QFileInfoList entries;
        qsizetype next;
        QString real;
        int depth;
    };

    static QFileInfoList entries(const QString& folder) {
        return QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Duplicates are tested before the limit, so a second link to a listed file is not taken for
    // one too many. With a limit of 2, files a and b are taken, c is named as tooManyFiles, and
    // the walk ends there without naming d.
    void add(const QString& path, const QString& real, bool tooDeep) {
        if (m_files.contains(real))
            return;
        if (m_files.size() == m_maxFiles) {
            m_listing.leftOut.append({path, CalendarLeftOut::Reason::tooManyFiles});
            m_full = true;
            return;
        }
        m_files.insert(real);
        if (tooDeep)
            m_listing.leftOut.append({path, CalendarLeftOut::Reason::tooDeep});
        else
            m_listing.files.append(path);
    }

    int m_maxFiles;
    // Set by the first file beyond the limit; it ends walkFolder() and makes addFile() do nothing.
    bool m_full = false;
    QSet<QString> m_folders;
    QSet<QString> m_files;
    IcsFolderCalendarStore::Listing m_listing;
};

} // namespace

// A calendars folder that can be listed and entered is enough, even when empty; failing that, one
// readable evolution calendar is. With neither, a folder that exists means denied and a missing
// one notDetermined.
CalendarAccess IcsFolderCalendarStore::access() const {
    const QFileInfo folder(calendarsFolder());
    const bool folderReadable = folder.isDir() && folder.isReadable() && folder.isExecutable();
    if (folderReadable)
        return CalendarAccess::fullAccess;
    for (const QString& file : evolutionCalendars(m_dataHome)) {
        if (QFileInfo(file).isReadable())
            return CalendarAccess::fullAccess;
    }
    return folder.exists() ? CalendarAccess::denied : CalendarAccess::notDetermined;
}

// The answer comes from access() once creation has been tried, not from mkpath(): if the folder
// cannot be made but an evolution calendar is readable, `done` gets true together with the error
// text.
void IcsFolderCalendarStore::requestFullAccess(std::function<void(bool, std::optional<QString>)> done) {
    const QString folder = calendarsFolder();
    std::optional<QString> error;
    if (!QDir().mkpath(folder))
        error = QStringLiteral("could not create ") + folder;
    else
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The user links or copies calendars into the folder now shown.
    if (!error)
        m_opener.open(QUrl::fromLocalFile(folder));
    done(access() == CalendarAccess::fullAccess, error);
}

bool IcsFolderCalendarStore::openAccessSettings() {
    // Opens the folder that holds the calendars folder: for `<data home>/Quinble/Calendars` that
    // is `<data home>/Quinble`.
    return m_opener.open(QUrl::fromLocalFile(QFileInfo(calendarsFolder()).path()));
}

// Evolution's calendars are added last, so when the limit is reached they are the first to be left
// out.
IcsFolderCalendarStore::Listing IcsFolderCalendarStore::calendarFiles() const {
    CalendarFolderWalk walk(m_maxFiles);
    walk.walkFolder(calendarsFolder());
    for (const QString& file : evolutionCalendars(m_dataHome))
        walk.addFile(file);
    return walk.take();
}

void IcsFolderCalendarStore::logLeftOut(const QList<CalendarLeftOut>& leftOut) {
    // The lists are compared whole, order included, so an unchanged listing logs nothing at the
    // next read. An empty list is remembered too: a file that is left out again later is logged
    // again.
    if (leftOut == m_loggedLeftOut)
        return;
    m_loggedLeftOut = leftOut;
    for (const CalendarLeftOut& file : leftOut) {
        // The walk gives two reasons, and the else branch words the second, tooDeep. A further
        // reason added to the walk needs a branch of its own here.
        if (file.reason == CalendarLeftOut::Reason::tooManyFiles)
            appLog(QStringLiteral(
                       "Calendars: more than %1 calendar files; %2 and the files after it are not read")
                       .arg(m_maxFiles)
                       .arg(file.path),
                   QStringLiteral("WARNING"));
        else
            appLog(QStringLiteral("Calendars: %1 is more than %2 folder levels below %3 and is not read")
                       .arg(file.path)
                       .arg(kMaxDepth)
                       .arg(calendarsFolder()),
                   QStringLiteral("WARNING"));
    }
}

// Only files of the listing are read: the list chooses the order, never what is read.
QSet<QString> IcsFolderCalendarStore::loadReadFirst() const {
    QSet<QString> files;
    QFile file(m_readFirstFile);
    // Each failure gives an empty set, which costs the reading order and nothing else. The read
    // below is bounded as well, in case the file grows after its size was asked.
    if (m_readFirstFile.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxReadFirstBytes)
        return files;
    // Text that is not valid JSON, or not an array, gives an empty array here, and entries that
    // are not strings are skipped.
    for (const QJsonValue& path : QJsonDocument::fromJson(file.read(kMaxReadFirstBytes)).array()) {
        if (path.isString())
            files.insert(path.toString());
    }
    return files;
}

// m_readFirst must hold a set by now; events() loads it before it calls this.
void IcsFolderCalendarStore::saveReadFirst() const {
    if (m_readFirstFile.isEmpty())
        return;
    QJsonArray paths;
    for (const QString& path : *m_readFirst)
        paths.append(path);
    // Calendar file names are the user's own: the list is theirs alone.
    QDir().mkpath(QFileInfo(m_readFirstFile).path());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves the earlier list whole. The permissions are narrowed before the paths are written,
    // not after.
    QSaveFile file(m_readFirstFile);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(QJsonDocument(paths).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        appLog(QStringLiteral("Calendars: could not write %1: %2").arg(m_readFirstFile, file.errorString()),
               QStringLiteral("WARNING"));
}

CalendarRead IcsFolderCalendarStore::events(const QDateTime& from, const QDateTime& to, std::stop_token stop,
                                            const CalendarReadProgress& progress) {
    Listing listing = calendarFiles();
    logLeftOut(listing.leftOut);
    CalendarRead read;
    // Loaded once, even when the result is empty; from then on the set in memory is the one that
    // counts.
    if (!m_readFirst)
        m_readFirst = loadReadFirst();
    // Without the module there is no reader, and the result holds just what the listing left out.
    if (CalendarFileReader* reader = m_reader.get()) {
        read = reader->events(listing.files, from, to, stop, progress, *m_readFirst);
        // What a whole read found is what the next launch reads first.
        QSet<QString> ahead = reader->filesWithMeetingsAhead();
        // A stopped read may not have reached every file, so its set could drop files that do hold
        // meetings. The comparison spares a write when a refresh finds the same set.
        if (!stop.stop_requested() && ahead != *m_readFirst) {
            m_readFirst = std::move(ahead);
            saveReadFirst();
        }
    }
    read.leftOut.append(listing.leftOut);
    return read;
}
