/*
 * Turns the bytes of an iCalendar file into entries with start and end in milliseconds, walking
 * the lines twice. The first walk gathers the time zones of each calendar and a colour; the second
 * gives libical one event at a time and makes an entry of the result. The order matters: event
 * times are resolved against zones stored by their calendar's position, so these are built before
 * the first event is read. Both walks write into one ParsedCalendarFile. A requested stop gives no
 * result, while an exceeded bound still gives a file, marked as cut.
 */
#include "platform/calendar/engine/ParsedCalendarFile.h"

#include "platform/calendar/engine/ComponentLines.h"
#include "platform/calendar/engine/IcalTime.h"

#include <QDateTime>

#include <algorithm>

namespace {

using Component = ComponentLines::Component;
using Kind = ComponentLines::Kind;

struct ParserFree {
    void operator()(icalparser* parser) const { icalparser_free(parser); }
};
using ParserPtr = std::unique_ptr<icalparser, ParserFree>;

// Malformed data is the rule in files from outside: libical notes it in the components instead of failing.
class TolerantParsing {
public:
    // The setting belongs to libical, not to one parser, so the former state is kept here and put
    // back by the destructor on whichever path the parse ends.
    TolerantParsing()
        : m_errors(icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR)) {
        icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    }
    ~TolerantParsing() { icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, m_errors); }
    // A copy would put the former state back a second time, perhaps while another parse still
    // relies on the tolerant one.
    TolerantParsing(const TolerantParsing&) = delete;
    TolerantParsing& operator=(const TolerantParsing&) = delete;

private:
    icalerrorstate m_errors;
};

// Property names in iCalendar have no case: "rrule" and "RRULE" are the same property.
bool is(QByteArrayView name, QByteArrayView expected) {
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

// Hands one line to libical, which takes it as writable text.
icalcomponent* addLine(icalparser* parser, QByteArray line) {
    // The result is null until the line that closes the outermost component; that line returns the
    // finished component, which the caller then owns. As `line` is a copy, data() detaches it and
    // the caller's bytes stay as they were.
    return icalparser_add_line(parser, line.data());
}

QString text(const char* value) {
    return QString::fromUtf8(value);
}

// Keeps a property that is absent (none) apart from one that is present but empty (an empty
// string).
std::optional<QString> optionalText(const char* value) {
    if (!value)
        return std::nullopt;
    return text(value);
}

} // namespace

std::optional<QColor> ParsedCalendarFile::parseColor(QString value) {
    value = value.trimmed();
    // "#RRGGBBAA", as some servers write it, keeps alpha last (Qt would read it first).
    if (value.size() == 9 && value.startsWith(u'#')) {
        bool ok = false;
        // "#11223344" reads as 0x11223344: red 0x11, green 0x22, blue 0x33, alpha 0x44. Nine
        // characters that are not valid hex give no colour, without a second try through Qt.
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

namespace {

// Whether a rule of a time zone's changes is one that zones have: yearly, in one month at most, on no
// more than a day of the week or a day of the month. libical works out every change of a zone up to the
// year asked for at once, which a rule that repeats more often turns into minutes and gigabytes.
bool isZoneRule(QByteArrayView value) {
    icalrecurrencetype rule = icalrecurrencetype_from_string(value.toByteArray().constData());
    // libical allocates rscale for the caller while parsing the rule, so it is freed here whatever
    // the verdict.
    icalmemory_free_buffer(rule.rscale);
    // libical ends a BY list with a marker value; a list that fills its array has none, hence the
    // check against `size` first.
    const auto count = [](const short* values, int size) {
        int n = 0;
        while (n < size && values[n] != ICAL_RECURRENCE_ARRAY_MAX)
            ++n;
        return n;
    };
    // "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU" passes, "FREQ=DAILY" does not. Seven month days are let
    // through because zones also write "the second Sunday" as BYDAY=SU with
    // BYMONTHDAY=8,9,10,11,12,13,14, which still means one day a year.
    return rule.freq == ICAL_YEARLY_RECURRENCE && rule.interval <= 1 &&
           count(rule.by_second, ICAL_BY_SECOND_SIZE) == 0 &&
           count(rule.by_minute, ICAL_BY_MINUTE_SIZE) == 0 && count(rule.by_hour, ICAL_BY_HOUR_SIZE) == 0 &&
           count(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) == 0 &&
           count(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) == 0 &&
           count(rule.by_set_pos, ICAL_BY_SETPOS_SIZE) == 0 &&
           count(rule.by_month, ICAL_BY_MONTH_SIZE) <= 1 && count(rule.by_day, ICAL_BY_DAY_SIZE) <= 1 &&
           count(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) <= 7;
}

// The first pass: each calendar's time zones, which its events may refer to wherever they stand, and the
// first calendar colour.
class CalendarHeads {
public:
    explicit CalendarHeads(ParsedCalendarFile& file)
        : m_file(file) {}

    void take(const ComponentLines& lines) {
        const Component component = lines.component();
        if (component == Component::calendar) {
            takeCalendarLine(lines);
        } else if (component == Component::zone || component == Component::zonePart) {
            takeZoneLine(lines);
        }
    }

    // One calendar holding the time zones of each calendar of the file, in file order.
    void makeZones() {
        // One parser serves all the calendars in turn, as each END:VCALENDAR hands back a finished
        // component and leaves it ready for the next.
        const ParserPtr parser(icalparser_new());
        for (const QByteArrayList& zones : m_zones) {
            icalcomponent* calendar = nullptr;
            if (parser) {
                addLine(parser.get(), "BEGIN:VCALENDAR");
                for (const QByteArray& line : zones)
                    addLine(parser.get(), line);
                calendar = addLine(parser.get(), "END:VCALENDAR");
            }
            // An empty calendar stands in where libical gives none. Each calendar must have its
            // place in the list, since readEvents finds the zones by calendar number.
            m_file.zones.emplace_back(calendar ? calendar : icalcomponent_new_vcalendar());
        }
    }

private:
    // Within a calendar COLOR wins over X-APPLE-CALENDAR-COLOR, whichever comes first. The choice
    // is made at the calendar's end, when both have been seen, and a calendar without a usable
    // colour leaves the place to the next one.
    void takeCalendarLine(const ComponentLines& lines) {
        if (lines.kind() == Kind::begin) {
            m_zones.emplace_back();
            m_color.reset();
            m_appleColor.reset();
        } else if (lines.kind() == Kind::end) {
            if (!m_file.color)
                m_file.color = m_color ? m_color : m_appleColor;
        } else if (is(lines.name(), "COLOR")) {
            if (!m_color)
                m_color = ParsedCalendarFile::parseColor(QString::fromUtf8(lines.value()));
        } else if (is(lines.name(), "X-APPLE-CALENDAR-COLOR")) {
            if (!m_appleColor)
                m_appleColor = ParsedCalendarFile::parseColor(QString::fromUtf8(lines.value()));
        }
    }

    // Collects a zone's lines aside and adds them to the calendar only at the zone's end, so that
    // libical is never given half a zone.
    void takeZoneLine(const ComponentLines& lines) {
        if (m_zones.empty())
            return;
        if (lines.kind() == Kind::begin && lines.component() == Component::zone) {
            m_zone = {lines.line()};
            m_inZone = true;
            return;
        }
        if (!m_inZone)
            return;
        // The count runs over the whole file and is not reset per zone. Once it is passed, the
        // zone being read is dropped whole, and later zones are dropped at their first line after
        // BEGIN.
        if (++m_zoneLines > ParsedCalendarFile::kMaxZoneLines) {
            m_file.tooManyParts = true;
            m_inZone = false;
            return;
        }
        // Only the rule is left out: the zone keeps its other lines, and the file is marked as
        // cut.
        if (lines.kind() == Kind::property && is(lines.name(), "RRULE") && !isZoneRule(lines.value())) {
            m_file.tooManyParts = true;
            return;
        }
        m_zone.append(lines.line());
        if (lines.kind() == Kind::end && lines.component() == Component::zone) {
            m_zones.back().append(m_zone);
            m_inZone = false;
        }
    }

    ParsedCalendarFile& m_file;
    // One list of zone lines per calendar begun, in file order.
    std::vector<QByteArrayList> m_zones;
    QByteArrayList m_zone;
    bool m_inZone = false;
    int m_zoneLines = 0;
    std::optional<QColor> m_color;
    std::optional<QColor> m_appleColor;
};

// The properties of an event that are read: each named one the first time it comes, the rules and dates
// up to their most; attendees are only counted.
class EventLines {
public:
    void begin(icalparser* parser) {
        *this = EventLines();
        addLine(parser, "BEGIN:VEVENT");
    }

    // Gives libical the lines worth parsing and drops the others. Going over a bound only sets
    // m_tooMany here; readEvents then leaves out the whole event, so that no series is shown with
    // part of its rules or dates.
    void take(icalparser* parser, const ComponentLines& lines) {
        const QByteArrayView name = lines.name();
        if (is(name, "ATTENDEE")) {
            ++m_attendees;
            return;
        }
        if (is(name, "RRULE")) {
            if (++m_rules > ParsedCalendarFile::kMaxRules)
                m_tooMany = true;
            else
                addLine(parser, lines.line());
            return;
        }
        if (is(name, "RDATE") || is(name, "EXDATE")) {
            // One line may hold several dates: "20240101,20240102,20240103" has two commas and
            // counts as 3. Counting comes before the line is added, so a line that passes the
            // bound is never parsed.
            m_dates += 1 + lines.value().count(',');
            if (m_dates > ParsedCalendarFile::kMaxDates)
                m_tooMany = true;
            else
                addLine(parser, lines.line());
            return;
        }
        static constexpr QByteArrayView kOnce[] = {"UID",      "SUMMARY",      "DTSTART",  "DTEND",
                                                   "DURATION", "URL",          "LOCATION", "DESCRIPTION",
                                                   "STATUS",   "RECURRENCE-ID"};
        for (size_t i = 0; i < std::size(kOnce); ++i) {
            if (is(name, kOnce[i])) {
                // Each name has one bit, by its place in kOnce: SUMMARY is at 1, so its bit is 2.
                // A second SUMMARY finds the bit set and is dropped.
                if (!(m_seen & (1u << i)))
                    addLine(parser, lines.line());
                m_seen |= 1u << i;
                return;
            }
        }
    }

    int attendees() const { return m_attendees; }
    bool tooMany() const { return m_tooMany; }

private:
    // One bit per name in kOnce, so the list may not outgrow the bits of an unsigned.
    unsigned m_seen = 0;
    int m_rules = 0;
    qsizetype m_dates = 0;
    int m_attendees = 0;
    bool m_tooMany = false;
};

// Copies the rules and dates out of `event`, which is freed soon after. The start still points to
// its time zone, so `zones` must live as long as the series.
ParsedCalendarFile::Series seriesOf(icalcomponent* event, const icaltimetype& start, icalcomponent* zones) {
    ParsedCalendarFile::Series series;
    series.start = start;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (char* value = icalrecurrencetype_as_string_r(&rule)) {
            // The text is copied into the series, then libical's buffer, which belongs to the
            // caller, is freed.
            series.rules.emplace_back(value);
            icalmemory_free_buffer(value);
        }
    }
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype date = icalproperty_get_rdate(p);
        // An RDATE holds either a time or a period; of a period only the start is kept.
        const icaltimetype time = icaltime_is_null_time(date.time) ? date.period.start : date.time;
        if (!icaltime_is_null_time(time))
            series.dates.push_back(timeToMsecs(zonedTime(time, p, zones)));
    }
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
        series.excluded.push_back(timeToMsecs(zonedTime(icalproperty_get_exdate(p), p, zones)));
    // SeriesWalk::starts looks exclusions up by binary search, which needs them sorted. The RDATE
    // starts need no order, as it sorts its result.
    std::sort(series.excluded.begin(), series.excluded.end());
    return series;
}

void addEntry(ParsedCalendarFile& file, icalcomponent* event, icalcomponent* zones, const QString& path,
              int attendees) {
    // An event without a usable start has no place in time and gives no entry.
    icalproperty* startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return;
    const icaltimetype start = zonedTime(icalproperty_get_dtstart(startProperty), startProperty, zones);
    if (icaltime_is_null_time(start))
        return;
    ParsedCalendarFile::Entry entry;
    entry.startMsecs = timeToMsecs(start);
    // The end comes from DTEND, else from DURATION, else from the kind of start: a day for a date,
    // no length for a time.
    if (icalproperty* end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        entry.endMsecs = timeToMsecs(zonedTime(icalproperty_get_dtend(end), end, zones));
    } else if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        // Widened before the multiplication: 30 days are 2592000 seconds, and the 2592000000
        // milliseconds they make do not fit in a 32-bit int.
        entry.endMsecs =
            entry.startMsecs + qint64(icaldurationtype_as_int(icalproperty_get_duration(duration))) * 1000;
    } else {
        // A day is added on the local calendar, not as 24 hours: where the clocks go forward that
        // day, the event lasts 23 hours and still ends at the next midnight.
        entry.endMsecs = start.is_date
                             ? QDateTime::fromMSecsSinceEpoch(entry.startMsecs).addDays(1).toMSecsSinceEpoch()
                             : entry.startMsecs;
    }
    // An end before the start becomes the start, so no entry has a negative length.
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
    e.attendees = attendees;
    e.cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;

    if (icalproperty* recurrence = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
        const qint64 original =
            timeToMsecs(zonedTime(icalproperty_get_recurrenceid(recurrence), recurrence, zones));
        e.occurrence = QDateTime::fromMSecsSinceEpoch(original, Qt::UTC);
        // Noted before the check on keptFrom below: a replacement that ended long ago may be
        // dropped as an entry, but the occurrence it replaces must still be known as overridden.
        file.overridden.insert(ParsedCalendarFile::overrideKey(e.uid, original));
    } else if (icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) ||
               icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY)) {
        entry.series = seriesOf(event, start, zones);
    }
    // A later read starts no earlier than the first (else the file is read again): what ended before it
    // is never shown.
    if (!entry.series && entry.endMsecs < file.keptFrom)
        return;
    file.entries.push_back(std::move(entry));
}

// The second pass: the events, one at a time.
bool readEvents(const QByteArray& data, const QString& path, const std::stop_token& stop,
                ParsedCalendarFile& file) {
    const ParserPtr parser(icalparser_new());
    if (!parser)
        return true;
    ComponentLines lines(data);
    EventLines event;
    int events = 0;
    while (!stop.stop_requested() && lines.next()) {
        // Events outside a calendar are passed over, so calendars() is at least 1 below and the
        // index into the zones never negative.
        if (lines.component() != Component::event || lines.calendars() == 0)
            continue;
        if (lines.kind() == Kind::begin) {
            // Compared before the increment: events 0 to kMaxEvents - 1 are read, and the BEGIN of
            // the next one ends the pass, keeping the entries found so far.
            if (events++ == ParsedCalendarFile::kMaxEvents) {
                file.tooManyParts = true;
                break;
            }
            event.begin(parser.get());
        } else if (lines.kind() == Kind::property) {
            event.take(parser.get(), lines);
        } else {
            // Closed and owned even if the event is then left out, so the component is freed and
            // the parser can take the next event.
            const ComponentPtr component(addLine(parser.get(), "END:VEVENT"));
            if (event.tooMany())
                file.tooManyParts = true;
            else if (component)
                addEntry(file, component.get(), file.zones[size_t(lines.calendars() - 1)].get(), path,
                         event.attendees());
        }
    }
    // False tells parse() that the entries may be incomplete because of the stop, and must not be
    // used.
    return !stop.stop_requested();
}

} // namespace

QString ParsedCalendarFile::overrideKey(const QString& uid, qint64 recurrenceMsecs) {
    // The separator keeps uid and time apart: without it, uid "a" at 15 and uid "a1" at 5 would
    // both give "a15".
    return uid + u'\x1f' + QString::number(recurrenceMsecs);
}

std::optional<ParsedCalendarFile> ParsedCalendarFile::parse(const QByteArray& data, const QString& path,
                                                            qint64 keepFrom, const std::stop_token& stop) {
    // Declared first, so it covers both passes and is undone after everything else in this
    // function.
    const TolerantParsing tolerant;
    ParsedCalendarFile file;
    file.keptFrom = keepFrom;
    {
        // The block ends the first pass's objects, and with them the collected zone lines, before
        // the events are read.
        CalendarHeads heads(file);
        ComponentLines lines(data);
        while (!stop.stop_requested() && lines.next())
            heads.take(lines);
        if (stop.stop_requested())
            return std::nullopt;
        file.linesCut = lines.anyCut();
        file.nestedTooDeep = lines.nestedTooDeep();
        // Returned with its flags but without entries, so the caller can tell a refused file from
        // a stopped read, which gives none.
        if (file.nestedTooDeep)
            return file;
        heads.makeZones();
    }
    if (!readEvents(data, path, stop, file))
        return std::nullopt;
    // Only series refer to the zones later on.
    if (std::none_of(file.entries.cbegin(), file.entries.cend(), [](const Entry& e) { return e.series; }))
        file.zones.clear();
    return file;
}
