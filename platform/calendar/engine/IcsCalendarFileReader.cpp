#include "platform/calendar/engine/IcsCalendarFileReader.h"

#include "platform/calendar/engine/ContentLines.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <libical/ical.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Calendar files are outside input: none larger than this.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
// Occurrences walked per recurrence rule before giving up.
constexpr int kMaxIterations = 10000;
// What one read may spend on recurrences in all, shared out over the files: a few hostile rules must
// not take the calendar away for long, nor one file the others.
constexpr qint64 kMaxStepsPerRead = 200000;
constexpr std::chrono::nanoseconds kMaxReadTime = std::chrono::seconds(3);
// libical frees components recursively: real calendars nest four levels, a deeper file is refused.
constexpr int kMaxNesting = 32;
// A calendar folder's colour file holds one colour.
constexpr qint64 kMaxColorFileSize = 64;
// Where a jump into a series may land before the window: a wall time skipped or repeated when the
// clocks change is at most this far off.
constexpr qint64 kJumpMarginMsecs = 3600 * 1000;
const QColor kDefaultColor(10, 132, 255);

// What one file's recurrences may still spend: its share of the read's steps and time. Once it is
// spent, or the read is stopped, the file's remaining series are skipped.
class FileBudget {
public:
    FileBudget(qint64 steps, std::chrono::nanoseconds time, std::stop_token stop)
        : m_maxSteps(steps)
        , m_deadline(time)
        , m_stop(std::move(stop)) {
        m_elapsed.start();
    }
    // Takes one recurrence step; false once the budget is spent.
    bool step() {
        ++m_steps;
        return !spent();
    }
    bool spent() const { return exceeded() || m_stop.stop_requested(); }
    // Whether the share ran out (not the read stopped).
    bool exceeded() const { return m_steps > m_maxSteps || m_deadline.hasExpired(); }
    qint64 steps() const { return std::min(m_steps, m_maxSteps); }
    std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(m_elapsed.nsecsElapsed()); }

private:
    qint64 m_maxSteps;
    qint64 m_steps = 0;
    QDeadlineTimer m_deadline;
    QElapsedTimer m_elapsed;
    std::stop_token m_stop;
};

// How deep components nest, counted on the lines as libical reads them: folded lines joined, the name
// up to ':' or ';' compared without case. Every BEGIN counts, only a well-formed END closes.
int nestingDepth(const QByteArray& data) {
    int depth = 0;
    int deepest = 0;
    QByteArray name;
    bool inName = true;
    auto endName = [&](bool wellFormed) {
        if (name.compare("BEGIN", Qt::CaseInsensitive) == 0)
            deepest = std::max(deepest, ++depth);
        else if (wellFormed && depth > 0 && name.compare("END", Qt::CaseInsensitive) == 0)
            --depth;
        name.clear();
        inName = false;
    };
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r')
            continue;
        if (c == '\n') {
            if (i + 1 < data.size() && (data[i + 1] == ' ' || data[i + 1] == '\t')) {
                ++i; // a folded line goes on
                continue;
            }
            if (inName)
                endName(false);
            inName = true;
        } else if (inName) {
            if (c == ':' || c == ';')
                endName(true);
            else if (name.size() < 8)
                name += c;
            else
                name = "-"; // longer than any name counted
        }
    }
    if (inName)
        endName(false);
    return deepest;
}

struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

struct ParserFree {
    void operator()(icalparser* parser) const { icalparser_free(parser); }
};

// The top-level components of `data`, given to libical one content line at a time, so that a stop is
// heard between lines; none once `stop` is requested. `linesCut` tells whether a line was cut.
std::optional<std::vector<ComponentPtr>> parseComponents(const QByteArray& data, const std::stop_token& stop,
                                                         bool& linesCut) {
    std::vector<ComponentPtr> roots;
    const std::unique_ptr<icalparser, ParserFree> parser(icalparser_new());
    if (!parser)
        return roots;
    const icalerrorstate errors = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    ContentLines lines(data);
    QByteArray line;
    while (!stop.stop_requested() && lines.next(line)) {
        if (icalcomponent* component = icalparser_add_line(parser.get(), line.data()))
            roots.emplace_back(component);
    }
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, errors);
    linesCut = lines.anyCut();
    if (stop.stop_requested())
        return std::nullopt;
    return roots;
}

// The file's bytes when it is a regular file of at most `maxSize` bytes; none otherwise. Opened without
// blocking, so a FIFO or device placed (or linked) in a calendar folder is refused, not waited on.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxSize) {
        // One byte more than the size told: a file that grew meanwhile is refused too.
        QByteArray data(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        ssize_t got = 1;
        while (filled < data.size() && (got = ::read(fd, data.data() + filled, data.size() - filled)) > 0)
            filled += got;
        if (got >= 0 && filled < data.size()) {
            data.truncate(filled);
            content = std::move(data);
        }
    }
    ::close(fd);
    return content;
}

QString text(const char* value) {
    return QString::fromUtf8(value);
}

std::optional<QString> optionalText(const char* value) {
    if (!value)
        return std::nullopt;
    return text(value);
}

const icaltimezone* zoneOf(icalproperty* property, icalcomponent* calendar) {
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (!parameter)
        return nullptr;
    const char* tzid = icalparameter_get_tzid(parameter);
    if (!tzid)
        return nullptr;
    if (calendar) {
        if (const icaltimezone* own = icalcomponent_get_timezone(calendar, tzid))
            return own;
    }
    if (const icaltimezone* system = icaltimezone_get_builtin_timezone(tzid))
        return system;
    return icaltimezone_get_builtin_timezone_from_tzid(tzid);
}

// The file's VTIMEZONE first, then the system's zone database; a time with neither stays floating
// and is read as local time.
icaltimetype zoned(icaltimetype time, icalproperty* property, icalcomponent* calendar) {
    if (icaltime_is_null_time(time) || time.is_date || time.zone)
        return time;
    time.zone = zoneOf(property, calendar);
    return time;
}

qint64 toMsecs(const icaltimetype& time) {
    const QDate date(time.year, time.month, time.day);
    if (time.is_date)
        return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    if (time.zone)
        return static_cast<qint64>(icaltime_as_timet_with_zone(time, time.zone)) * 1000;
    return QDateTime(date, QTime(time.hour, time.minute, time.second), Qt::LocalTime).toMSecsSinceEpoch();
}

// The moment as a time of the same kind (date, zone or floating) as `like`. A zoned moment is given in
// UTC: asked for another zone, libical 3.0 returns that zone's wall time labelled as UTC.
icaltimetype fromMsecs(qint64 msecs, const icaltimetype& like) {
    if (like.zone && !like.is_date)
        return icaltime_from_timet_with_zone(static_cast<time_t>(msecs / 1000), 0,
                                             icaltimezone_get_utc_timezone());
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    icaltimetype time = icaltime_null_time();
    time.year = local.date().year();
    time.month = local.date().month();
    time.day = local.date().day();
    time.is_date = like.is_date;
    if (!like.is_date) {
        time.hour = local.time().hour();
        time.minute = local.time().minute();
        time.second = local.time().second();
    }
    return time;
}

QDateTime dateTime(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

std::optional<QColor> parseColor(QString value) {
    value = value.trimmed();
    // "#RRGGBBAA", as some servers write it, keeps alpha last (Qt would read it first).
    if (value.size() == 9 && value.startsWith(u'#')) {
        bool ok = false;
        const uint rgba = value.mid(1).toUInt(&ok, 16);
        if (ok)
            return QColor((rgba >> 24) & 0xFF, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF);
        return std::nullopt;
    }
    const QColor color = QColor::fromString(value);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

// The property's value in a buffer of its own: libical keeps what its plain value getter returns in a
// ring of thousands of buffers per thread, so a large value read at every parse would stay in memory.
std::optional<QColor> propertyColor(const icalproperty* property) {
    char* value = icalproperty_get_value_as_string_r(property);
    if (!value)
        return std::nullopt;
    std::optional<QColor> color = parseColor(text(value));
    icalmemory_free_buffer(value);
    return color;
}

std::optional<QColor> calendarPropertyColor(icalcomponent* calendar) {
    std::optional<QColor> apple;
    for (icalproperty* property = icalcomponent_get_first_property(calendar, ICAL_ANY_PROPERTY); property;
         property = icalcomponent_get_next_property(calendar, ICAL_ANY_PROPERTY)) {
        if (icalproperty_isa(property) == ICAL_COLOR_PROPERTY) {
            if (auto color = propertyColor(property))
                return color;
        } else if (icalproperty_isa(property) == ICAL_X_PROPERTY && !apple &&
                   qstrcmp(icalproperty_get_x_name(property), "X-APPLE-CALENDAR-COLOR") == 0) {
            apple = propertyColor(property);
        }
    }
    return apple;
}

QString overrideKey(const QString& uid, qint64 recurrenceMsecs) {
    return uid + u'\x1f' + QString::number(recurrenceMsecs);
}

// One event of a file, what a query needs of it taken out once at parse time.
struct Entry {
    CalendarEvent event; // start, end and occurrence filled per query
    qint64 startMsecs = 0;
    qint64 endMsecs = 0;
    icalcomponent* series = nullptr; // the component of a recurring event; owned by the file's root
    icaltimetype seriesStart = icaltime_null_time();
};

} // namespace

struct IcsCalendarFileReader::ParsedFile {
    qint64 size = 0;
    QDateTime modified;
    std::vector<ComponentPtr> roots;
    std::optional<QColor> color;
    std::vector<Entry> entries;
    QSet<QString> overridden; // occurrences replaced by a component of their own
};

namespace {

void addEntry(IcsCalendarFileReader::ParsedFile& file, icalcomponent* event, icalcomponent* calendar,
              const QString& path) {
    icalproperty* startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return;
    const icaltimetype start = zoned(icalproperty_get_dtstart(startProperty), startProperty, calendar);
    if (icaltime_is_null_time(start))
        return;
    Entry entry;
    entry.startMsecs = toMsecs(start);
    if (icalproperty* end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        entry.endMsecs = toMsecs(zoned(icalproperty_get_dtend(end), end, calendar));
    } else if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        entry.endMsecs =
            entry.startMsecs + qint64(icaldurationtype_as_int(icalproperty_get_duration(duration))) * 1000;
    } else {
        entry.endMsecs = start.is_date
                             ? QDateTime::fromMSecsSinceEpoch(entry.startMsecs).addDays(1).toMSecsSinceEpoch()
                             : entry.startMsecs;
    }
    entry.endMsecs = std::max(entry.endMsecs, entry.startMsecs);

    CalendarEvent& e = entry.event;
    e.uid = text(icalcomponent_get_uid(event));
    e.calendar = path;
    e.title = optionalText(icalcomponent_get_summary(event));
    e.allDay = start.is_date;
    if (icalproperty* url = icalcomponent_get_first_property(event, ICAL_URL_PROPERTY))
        e.url = optionalText(icalproperty_get_url(url));
    e.location = optionalText(icalcomponent_get_location(event));
    e.notes = optionalText(icalcomponent_get_description(event));
    e.attendees = icalcomponent_count_properties(event, ICAL_ATTENDEE_PROPERTY);

    if (icalproperty* recurrence = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
        const qint64 original =
            toMsecs(zoned(icalproperty_get_recurrenceid(recurrence), recurrence, calendar));
        e.occurrence = dateTime(original);
        file.overridden.insert(overrideKey(e.uid, original));
    } else if (icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) ||
               icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY)) {
        entry.series = event;
        entry.seriesStart = start;
    }
    file.entries.push_back(std::move(entry));
}

void addCalendar(IcsCalendarFileReader::ParsedFile& file, icalcomponent* calendar, const QString& path) {
    if (!file.color)
        file.color = calendarPropertyColor(calendar);
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
        addEntry(file, event, calendar, path);
}

bool meets(qint64 start, qint64 end, qint64 from, qint64 to) {
    return start < to && (end > from || (start == end && start >= from));
}

// Original starts of a series' occurrences from `from` (less the event's length) up to `to`.
std::vector<qint64> occurrenceStarts(const Entry& entry, qint64 from, qint64 to, FileBudget& budget) {
    icalcomponent* event = entry.series;
    icalcomponent* calendar = icalcomponent_get_parent(event);
    const qint64 length = entry.endMsecs - entry.startMsecs;
    QSet<qint64> excluded;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
        excluded.insert(toMsecs(zoned(icalproperty_get_exdate(p), p, calendar)));

    std::vector<qint64> starts;
    auto consider = [&](qint64 start) {
        if (!excluded.contains(start) && meets(start, start + length, from, to))
            starts.push_back(start);
    };
    const qint64 jump = from - length - kJumpMarginMsecs;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        icalrecur_iterator* iterator = icalrecur_iterator_new(rule, entry.seriesStart);
        if (!iterator)
            continue;
        // Without a count the walk can start just before the window instead of at the first occurrence.
        bool usable = true;
        if (rule.count == 0 && jump > entry.startMsecs)
            usable = icalrecur_iterator_set_start(iterator, fromMsecs(jump, entry.seriesStart)) != 0;
        for (int step = 0; usable && step < kMaxIterations && budget.step(); ++step) {
            icaltimetype next = icalrecur_iterator_next(iterator);
            if (icaltime_is_null_time(next))
                break;
            next.zone = entry.seriesStart.zone;
            next.is_date = entry.seriesStart.is_date;
            const qint64 start = toMsecs(next);
            if (start >= to)
                break;
            consider(start);
        }
        icalrecur_iterator_free(iterator);
    }
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype date = icalproperty_get_rdate(p);
        const icaltimetype time = icaltime_is_null_time(date.time) ? date.period.start : date.time;
        if (!icaltime_is_null_time(time))
            consider(toMsecs(zoned(time, p, calendar)));
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

// The colour in a calendar folder's colour file, if it has one that can be read.
std::optional<QColor> folderColor(const QString& folder) {
    const std::optional<QByteArray> data =
        readRegularFile(folder + QStringLiteral("/color"), kMaxColorFileSize);
    if (!data)
        return std::nullopt;
    return parseColor(QString::fromUtf8(*data));
}

// The file's events and occurrences that meet [from, to); series as far as the budget goes.
void addEvents(const IcsCalendarFileReader::ParsedFile& file, const QColor& color, qint64 from, qint64 to,
               FileBudget& budget, QList<CalendarEvent>& result) {
    for (const Entry& entry : file.entries) {
        if (entry.series && budget.spent())
            continue;
        const qint64 length = entry.endMsecs - entry.startMsecs;
        auto add = [&](qint64 start, std::optional<QDateTime> occurrence) {
            CalendarEvent event = entry.event;
            event.start = dateTime(start);
            event.end = dateTime(start + length);
            if (occurrence)
                event.occurrence = occurrence;
            event.calendarColor = color;
            result.append(std::move(event));
        };
        if (!entry.series) {
            if (meets(entry.startMsecs, entry.endMsecs, from, to))
                add(entry.startMsecs, std::nullopt);
            continue;
        }
        for (qint64 start : occurrenceStarts(entry, from, to, budget)) {
            if (!file.overridden.contains(overrideKey(entry.event.uid, start)))
                add(start, dateTime(start));
        }
    }
}

} // namespace

CalendarFileReader* quinbleCreateCalendarFileReader(EngineLog log) {
    return new IcsCalendarFileReader(log);
}

IcsCalendarFileReader::IcsCalendarFileReader(EngineLog log)
    : m_log(log) {}

IcsCalendarFileReader::~IcsCalendarFileReader() = default;

const IcsCalendarFileReader::ParsedFile* IcsCalendarFileReader::load(const QString& path,
                                                                     const std::stop_token& stop) {
    const QFileInfo info(path);
    const auto cached = m_files.constFind(path);
    if (cached != m_files.cend() && (*cached)->size == info.size() &&
        (*cached)->modified == info.lastModified())
        return cached->get();
    // What it replaces goes first: two parses of one large file are never held at once.
    m_files.remove(path);
    auto file = std::make_shared<ParsedFile>();
    file->size = info.size();
    file->modified = info.lastModified();
    const std::optional<QByteArray> data = readRegularFile(path, kMaxFileSize);
    if (data && nestingDepth(*data) <= kMaxNesting) {
        bool linesCut = false;
        std::optional<std::vector<ComponentPtr>> roots = parseComponents(*data, stop, linesCut);
        if (!roots)
            return nullptr;
        if (linesCut)
            m_log(QStringLiteral("Calendars: lines longer than %1 bytes in %2 were cut")
                      .arg(ContentLines::kMaxLength)
                      .arg(path),
                  QStringLiteral("WARNING"));
        file->roots = std::move(*roots);
        for (const ComponentPtr& root : file->roots) {
            if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT)
                addCalendar(*file, root.get(), path);
        }
    }
    return m_files.insert(path, std::move(file))->get();
}

CalendarRead IcsCalendarFileReader::events(const QStringList& paths, const QDateTime& from,
                                           const QDateTime& to, std::stop_token stop) {
    const qint64 fromMsecs = from.toMSecsSinceEpoch();
    const qint64 toMsecs = to.toMSecsSinceEpoch();
    // Files gone since the last query are let go.
    const QSet<QString> present(paths.cbegin(), paths.cend());
    m_files.removeIf([&](const auto& item) { return !present.contains(item.key()); });

    qint64 stepsLeft = kMaxStepsPerRead;
    std::chrono::nanoseconds timeLeft = kMaxReadTime;
    QHash<QString, std::optional<QColor>> folderColors;
    CalendarRead read;
    for (qsizetype i = 0; i < paths.size() && !stop.stop_requested(); ++i) {
        const QString& path = paths[i];
        const ParsedFile* file = load(path, stop);
        if (!file || file->entries.empty())
            continue;
        const QString folder = QFileInfo(path).path();
        if (!folderColors.contains(folder))
            folderColors.insert(folder, folderColor(folder));
        const QColor color = folderColors.value(folder).value_or(file->color.value_or(kDefaultColor));
        // A file's share is what is left split evenly over the files left: one that needs less leaves
        // more to those after it, and one that wants more is cut alone.
        const qint64 filesLeft = paths.size() - i;
        FileBudget budget(stepsLeft / filesLeft, timeLeft / filesLeft, stop);
        addEvents(*file, color, fromMsecs, toMsecs, budget, read.events);
        stepsLeft -= budget.steps();
        timeLeft = std::max(std::chrono::nanoseconds(0), timeLeft - budget.elapsed());
        if (budget.exceeded()) {
            read.cut.append(path);
            m_log(QStringLiteral("Calendars: cut %1 short after %2 recurrence steps and %3 ms, its share of "
                                 "this read")
                      .arg(path)
                      .arg(budget.steps())
                      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(budget.elapsed()).count()),
                  QStringLiteral("WARNING"));
        }
    }
    return read;
}
