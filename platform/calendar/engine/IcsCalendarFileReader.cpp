#include "platform/calendar/engine/IcsCalendarFileReader.h"

#include "platform/calendar/engine/ComponentLines.h"
#include "platform/calendar/engine/IcalTime.h"
#include "platform/calendar/engine/ParsedCalendarFile.h"
#include "platform/calendar/engine/SeriesWalk.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Calendar files are outside input: none larger than this.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
// A calendar folder's colour file holds one colour.
constexpr qint64 kMaxColorFileSize = 64;
// A file's occurrences are worked out this far ahead of the read that needs them, so the reads of the
// day after find them ready.
constexpr qint64 kSpanMsecs = 48 * 3600 * 1000;
// Events that ended this long before a read are let go; a read from before then (the clock set back)
// reads the file again.
constexpr qint64 kKeepPastMsecs = 24 * 3600 * 1000;
// Occurrences of one file's series within a span at most: far more than any calendar has in two days.
constexpr qsizetype kMaxOccurrences = 10000;
// A file holds meetings ahead when it has one within this long of a read: a weekly meeting, and a
// weekday's one after a long weekend, are in it.
constexpr qint64 kAheadMsecs = 8 * 24 * 3600 * 1000LL;
// Files read again are handed on in parts of at least this many files, or as soon as a part holds this
// many bytes.
constexpr qsizetype kMinPartFiles = 64;
constexpr qint64 kMaxPartBytes = 8 * 1024 * 1024;
const QColor kDefaultColor(10, 132, 255);

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNsecs = 0;

    explicit FileIdentity(const struct stat& info = {})
        : device(info.st_dev)
        , inode(info.st_ino)
        , size(info.st_size)
        , modifiedNsecs(qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec) {}
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileContent {
    FileIdentity identity;
    std::optional<QByteArray> data; // none unless a regular file of at most the size asked for
    bool tooLarge = false;
    int error = 0; // the error that kept it from being opened or read
};

// Opened without blocking, so a FIFO or device placed (or linked) in a calendar folder is refused, not
// waited on.
FileContent readRegularFile(const QString& path, qint64 maxSize) {
    FileContent content;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        content.error = errno;
        return content;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        content.identity = FileIdentity(info);
        content.tooLarge = info.st_size > maxSize;
        if (!content.tooLarge) {
            // One byte more than the size told: a file that grew meanwhile is refused too.
            QByteArray data(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
            qsizetype filled = 0;
            ssize_t got = 1;
            while (filled < data.size() && (got = ::read(fd, data.data() + filled, data.size() - filled)) > 0)
                filled += got;
            if (got < 0) {
                content.error = errno;
            } else if (filled < data.size()) {
                data.truncate(filled);
                content.data = std::move(data);
            }
        }
    }
    ::close(fd);
    return content;
}

// The colour in a calendar folder's colour file, if it has one that can be read.
std::optional<QColor> folderColor(const QString& folder) {
    const std::optional<QByteArray> data =
        readRegularFile(folder + QStringLiteral("/color"), kMaxColorFileSize).data;
    if (!data)
        return std::nullopt;
    return ParsedCalendarFile::parseColor(QString::fromUtf8(*data));
}

QDateTime dateTime(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// Whether an event of the file, or an occurrence of a series not cut, meets [from, to). Walked with bounds of
// its own, so that it takes nothing from the span's.
bool holdsMeetingsAhead(const ParsedCalendarFile& parsed, qint64 from, qint64 to,
                        const std::stop_token& stop) {
    SeriesWalk walk(stop);
    for (const ParsedCalendarFile::Entry& entry : parsed.entries) {
        if (!entry.series) {
            if (entry.endMsecs > from)
                return true;
            continue;
        }
        bool cut = false;
        if (!walk.starts(*entry.series, entry.startMsecs, entry.endMsecs - entry.startMsecs, from, to, cut)
                 .empty())
            return true;
    }
    return false;
}

} // namespace

struct IcsCalendarFileReader::CachedFile {
    FileIdentity identity;
    std::optional<CalendarLeftOut::Reason> refused;
    std::optional<ParsedCalendarFile> parsed;
    // The occurrences meeting [spanFrom, spanTo), their colour yet to be set.
    qint64 spanFrom = 0;
    qint64 spanTo = -1;
    std::vector<CalendarEvent> occurrences;
    // Series cut short in that span; said in the log once per version of the file.
    int seriesCut = 0;
    bool cutLogged = false;
    // Whether it held meetings ahead when the span was worked out.
    bool meetingsAhead = false;
};

CalendarFileReader* quinbleCreateCalendarFileReader(EngineLog log) {
    return new IcsCalendarFileReader(log);
}

IcsCalendarFileReader::IcsCalendarFileReader(EngineLog log)
    : m_log(log) {}

IcsCalendarFileReader::~IcsCalendarFileReader() = default;

IcsCalendarFileReader::CachedFile*
IcsCalendarFileReader::current(const QString& path, const struct stat& info, qint64 from) const {
    const auto cached = m_files.constFind(path);
    if (cached != m_files.cend() && (*cached)->identity == FileIdentity(info) &&
        (!(*cached)->parsed || from >= (*cached)->parsed->keptFrom))
        return cached->get();
    return nullptr;
}

std::shared_ptr<IcsCalendarFileReader::CachedFile> IcsCalendarFileReader::load(const QString& path,
                                                                               const struct stat& info,
                                                                               qint64 from,
                                                                               const std::stop_token& stop) {
    // What it replaces goes first: two parses of one large file are never held at once.
    m_files.remove(path);
    auto file = std::make_shared<CachedFile>();
    file->identity = FileIdentity(info);
    const FileContent content = readRegularFile(path, kMaxFileSize);
    if (content.error == ENOENT)
        return nullptr; // gone since it was listed
    if (content.error) {
        // Nothing is kept: a file made readable again (chmod leaves its identity as it was) is read at the
        // next refresh.
        if (!m_unreadable.contains(path)) {
            m_unreadable.insert(path);
            m_log(QStringLiteral("Calendars: %1 cannot be read (%2); it is tried again at each refresh")
                      .arg(path, QString::fromLocal8Bit(std::strerror(content.error))),
                  QStringLiteral("WARNING"));
        }
        file->refused = CalendarLeftOut::Reason::unreadable;
        return file;
    }
    m_unreadable.remove(path);
    if (content.tooLarge) {
        file->identity = content.identity;
        file->refused = CalendarLeftOut::Reason::tooLarge;
        m_log(QStringLiteral("Calendars: %1 is larger than %2 bytes and is not read")
                  .arg(path)
                  .arg(kMaxFileSize),
              QStringLiteral("WARNING"));
    } else if (content.data) {
        file->identity = content.identity;
        std::optional<ParsedCalendarFile> parsed =
            ParsedCalendarFile::parse(*content.data, path, from - kKeepPastMsecs, stop);
        if (!parsed)
            return nullptr;
        if (parsed->linesCut)
            m_log(QStringLiteral("Calendars: lines longer than %1 bytes in %2 were cut")
                      .arg(ContentLines::kMaxLength)
                      .arg(path),
                  QStringLiteral("WARNING"));
        if (parsed->nestedTooDeep) {
            file->refused = CalendarLeftOut::Reason::nestedTooDeep;
            m_log(QStringLiteral("Calendars: %1 nests components more than %2 deep and is not read")
                      .arg(path)
                      .arg(ComponentLines::kMaxNesting),
                  QStringLiteral("WARNING"));
        } else {
            if (parsed->tooManyParts)
                m_log(QStringLiteral("Calendars: %1 holds more than %2 events, or an event with more than %3 "
                                     "dates or %4 rules, or more than %5 time zone lines; those are left out")
                          .arg(path)
                          .arg(ParsedCalendarFile::kMaxEvents)
                          .arg(ParsedCalendarFile::kMaxDates)
                          .arg(ParsedCalendarFile::kMaxRules)
                          .arg(ParsedCalendarFile::kMaxZoneLines),
                      QStringLiteral("WARNING"));
            file->parsed = std::move(parsed);
        }
    }
    m_files.insert(path, file);
    return file;
}

void IcsCalendarFileReader::expand(CachedFile& file, const QString& path, qint64 from, qint64 to,
                                   const std::stop_token& stop) {
    if (!file.parsed || (file.spanFrom <= from && to <= file.spanTo))
        return;
    const ParsedCalendarFile& parsed = *file.parsed;
    const qint64 spanTo = std::max(to, from + kSpanMsecs);
    SeriesWalk walk(stop);
    std::vector<CalendarEvent> occurrences;
    qsizetype fromSeries = 0;
    int seriesCut = 0;
    QString firstCut;
    for (const ParsedCalendarFile::Entry& entry : parsed.entries) {
        const qint64 length = entry.endMsecs - entry.startMsecs;
        auto add = [&](qint64 start, std::optional<QDateTime> occurrence) {
            CalendarEvent event = entry.event;
            event.start = dateTime(start);
            event.end = dateTime(start + length);
            if (occurrence)
                event.occurrence = occurrence;
            occurrences.push_back(std::move(event));
        };
        if (!entry.series) {
            if (spanMeets(entry.startMsecs, entry.endMsecs, from, spanTo))
                add(entry.startMsecs, std::nullopt);
            continue;
        }
        bool cut = false;
        const std::vector<qint64> starts =
            walk.starts(*entry.series, entry.startMsecs, length, from, spanTo, cut);
        if (cut || fromSeries + qsizetype(starts.size()) > kMaxOccurrences) {
            if (seriesCut++ == 0)
                firstCut = entry.event.title.value_or(entry.event.uid);
            continue;
        }
        for (qint64 start : starts) {
            if (!parsed.overridden.contains(ParsedCalendarFile::overrideKey(entry.event.uid, start))) {
                add(start, dateTime(start));
                ++fromSeries;
            }
        }
    }
    // A span left half done is not kept.
    if (stop.stop_requested())
        return;
    file.meetingsAhead = !occurrences.empty() || holdsMeetingsAhead(parsed, spanTo, from + kAheadMsecs, stop);
    file.occurrences = std::move(occurrences);
    file.spanFrom = from;
    file.spanTo = spanTo;
    file.seriesCut = seriesCut;
    if (seriesCut && !std::exchange(file.cutLogged, true))
        m_log(
            QStringLiteral("Calendars: %1 repeating events in %2 repeat more often than every 15 minutes or "
                           "for longer than any meeting, and are left out (the first: “%3”)")
                .arg(seriesCut)
                .arg(path, firstCut),
            QStringLiteral("WARNING"));
}

void IcsCalendarFileReader::readFile(const QString& path, CachedFile& file, qint64 from, qint64 to,
                                     const std::stop_token& stop, FolderColors& folderColors,
                                     CalendarRead& read) {
    if (file.refused) {
        read.leftOut.append({path, *file.refused});
        return;
    }
    expand(file, path, from, to, stop);
    if (!file.parsed || stop.stop_requested())
        return;
    if (file.parsed->tooManyParts)
        read.leftOut.append({path, CalendarLeftOut::Reason::tooManyParts});
    if (file.seriesCut)
        read.leftOut.append({path, CalendarLeftOut::Reason::repeatsTooOften});
    std::optional<QColor> color;
    for (const CalendarEvent& occurrence : file.occurrences) {
        if (!spanMeets(occurrence.start.toMSecsSinceEpoch(), occurrence.end.toMSecsSinceEpoch(), from, to))
            continue;
        if (!color) {
            const QString folder = QFileInfo(path).path();
            if (!folderColors.contains(folder))
                folderColors.insert(folder, folderColor(folder));
            color = folderColors.value(folder).value_or(file.parsed->color.value_or(kDefaultColor));
        }
        read.events.append(occurrence);
        read.events.last().calendarColor = color;
    }
}

QSet<QString> IcsCalendarFileReader::filesWithMeetingsAhead() const {
    QSet<QString> files;
    for (auto file = m_files.cbegin(); file != m_files.cend(); ++file) {
        if ((*file)->meetingsAhead)
            files.insert(file.key());
    }
    return files;
}

CalendarRead IcsCalendarFileReader::events(const QStringList& paths, const QDateTime& from,
                                           const QDateTime& to, std::stop_token stop,
                                           const CalendarReadProgress& progress,
                                           const QSet<QString>& readFirst) {
    const qint64 fromMsecs = from.toMSecsSinceEpoch();
    const qint64 toMsecs = to.toMSecsSinceEpoch();
    // Files gone since the last query are let go.
    const QSet<QString> present(paths.cbegin(), paths.cend());
    m_files.removeIf([&](const auto& item) { return !present.contains(item.key()); });
    m_unreadable.removeIf([&](const QString& path) { return !present.contains(path); });

    // A file that changed is read before those that did not, the latest changed first: a meeting just
    // added or moved alerts without waiting for a large folder to be read again. At launch, when every file
    // is new, those that held meetings ahead come first: a stand-up's series begun months ago is the oldest
    // file of all.
    struct Listed {
        qsizetype index;
        struct stat info;
        CachedFile* cached; // while the file is unchanged
        bool first;
    };
    std::vector<Listed> changed;
    std::vector<Listed> unchanged;
    qsizetype firstCount = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        struct stat info {};
        if (::stat(QFile::encodeName(paths[i]).constData(), &info) != 0) {
            m_files.remove(paths[i]);
            continue;
        }
        CachedFile* cached = current(paths[i], info, fromMsecs);
        const bool first = !cached && !m_files.contains(paths[i]) && readFirst.contains(paths[i]);
        firstCount += first ? 1 : 0;
        (cached ? unchanged : changed).push_back({i, info, cached, first});
    }
    std::stable_sort(changed.begin(), changed.end(), [](const Listed& a, const Listed& b) {
        if (a.first != b.first)
            return a.first;
        return FileIdentity(a.info).modifiedNsecs > FileIdentity(b.info).modifiedNsecs;
    });

    FolderColors folderColors;
    std::vector<CalendarRead> perFile(size_t(paths.size()));
    CalendarReadPart part;
    qint64 partBytes = 0;
    qsizetype readSoFar = 0;
    const auto handOn = [&] {
        if (progress && !part.files.isEmpty())
            progress(std::exchange(part, {}));
        partBytes = 0;
    };
    for (const Listed& listed : changed) {
        if (stop.stop_requested())
            break;
        const QString& path = paths[listed.index];
        CalendarRead& read = perFile[size_t(listed.index)];
        if (const std::shared_ptr<CachedFile> file = load(path, listed.info, fromMsecs, stop))
            readFile(path, *file, fromMsecs, toMsecs, stop, folderColors, read);
        if (!progress)
            continue;
        part.files.append(path);
        part.read.events.append(read.events);
        part.read.leftOut.append(read.leftOut);
        partBytes += listed.info.st_size;
        ++readSoFar;
        // Parts grow with the read, so that taking them in costs the GUI little however many files there are.
        if (readSoFar == firstCount ||
            part.files.size() >= std::max<qsizetype>(kMinPartFiles, readSoFar / 16) ||
            partBytes >= kMaxPartBytes)
            handOn();
    }
    handOn();
    for (const Listed& listed : unchanged) {
        if (stop.stop_requested())
            break;
        readFile(paths[listed.index], *listed.cached, fromMsecs, toMsecs, stop, folderColors,
                 perFile[size_t(listed.index)]);
    }

    CalendarRead read;
    for (CalendarRead& file : perFile) {
        read.events.append(std::move(file.events));
        read.leftOut.append(std::move(file.leftOut));
    }
    return read;
}
