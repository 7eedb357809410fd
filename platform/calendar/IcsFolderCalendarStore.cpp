#include "platform/calendar/IcsFolderCalendarStore.h"

#include "platform/calendar/CalendarFileReader.h"
#include "platform/links/LinkOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// Calendar files are outside input: this many at most.
constexpr int kMaxFiles = 5000;
// Subfolder levels searched below the calendars folder.
constexpr int kMaxDepth = 2;

} // namespace

IcsFolderCalendarStore::IcsFolderCalendarStore(QString dataHome, LinkOpener& opener, QString modulePath)
    : m_dataHome(std::move(dataHome))
    , m_opener(opener)
    , m_reader(std::move(modulePath), "quinbleCreateCalendarFileReader") {}

IcsFolderCalendarStore::~IcsFolderCalendarStore() = default;

QString IcsFolderCalendarStore::standardDataHome() {
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString IcsFolderCalendarStore::calendarsFolder() const {
    return m_dataHome + QStringLiteral("/Quinble/Calendars");
}

namespace {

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

void collectIcs(const QString& folder, int depth, QStringList& files) {
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (files.size() >= kMaxFiles)
            return;
        if (entry.isDir()) {
            if (depth < kMaxDepth)
                collectIcs(entry.filePath(), depth + 1, files);
        } else if (entry.suffix().compare(QLatin1String("ics"), Qt::CaseInsensitive) == 0) {
            files.append(entry.filePath());
        }
    }
}

} // namespace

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
    return m_opener.open(QUrl::fromLocalFile(QFileInfo(calendarsFolder()).path()));
}

QStringList IcsFolderCalendarStore::calendarFiles() const {
    QStringList files;
    collectIcs(calendarsFolder(), 0, files);
    for (const QString& file : evolutionCalendars(m_dataHome)) {
        if (files.size() >= kMaxFiles)
            break;
        files.append(file);
    }
    return files;
}

CalendarRead IcsFolderCalendarStore::events(const QDateTime& from, const QDateTime& to,
                                            std::stop_token stop) {
    if (CalendarFileReader* reader = m_reader.get())
        return reader->events(calendarFiles(), from, to, std::move(stop));
    return {};
}
