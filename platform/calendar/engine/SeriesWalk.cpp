#include "platform/calendar/engine/SeriesWalk.h"

#include "platform/calendar/engine/IcalTime.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>

namespace {

// Where a walk may start before the span asked for and end after it: a wall time skipped or repeated when
// the clocks change is at most this far off.
constexpr qint64 kMarginMsecs = 3600 * 1000;
constexpr qint64 kHourMsecs = 3600 * 1000;

struct IteratorFree {
    void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};
using IteratorPtr = std::unique_ptr<icalrecur_iterator, IteratorFree>;

// The periods of the rule's frequency from `from` to `to`: what libical passes through between them.
qint64 units(const icalrecurrencetype& rule, qint64 from, qint64 to) {
    const qint64 seconds = std::max<qint64>(0, to - from) / 1000;
    const qint64 interval = std::max<qint64>(1, rule.interval);
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return seconds / interval + 1;
    case ICAL_MINUTELY_RECURRENCE:
        return seconds / (60 * interval) + 1;
    case ICAL_HOURLY_RECURRENCE:
        return seconds / (3600 * interval) + 1;
    default:
        return seconds / (24 * 3600) + 1;
    }
}

} // namespace

SeriesWalk::SeriesWalk(std::stop_token stop)
    : m_stop(std::move(stop)) {}

bool SeriesWalk::walkRule(const QByteArray& text, const ParsedCalendarFile::Series& series,
                          qint64 seriesStart, qint64 from, qint64 to, std::vector<qint64>& starts) {
    icalrecurrencetype rule = icalrecurrencetype_from_string(text.constData());
    const auto freeScale = qScopeGuard([&rule] { icalmemory_free_buffer(rule.rscale); });
    if (rule.freq == ICAL_NO_RECURRENCE)
        return true;
    // libical stops looking at the rule's end: however rarely a rule repeats, it never looks further. It
    // takes no end with a count, so the count is kept here.
    qint64 end = to + kMarginMsecs;
    if (!icaltime_is_null_time(rule.until))
        end = std::min(end, timeToMsecs(rule.until));
    rule.until = timeFromMsecs(end, series.start);
    const qint64 count = rule.count;
    rule.count = 0;

    IteratorPtr iterator(icalrecur_iterator_new(rule, series.start));
    if (!iterator)
        return true;
    qint64 walkFrom = seriesStart;
    const qint64 jump = from - kMarginMsecs;
    // A rule with a count is walked from its first occurrence, to count them.
    if (count == 0 && jump > seriesStart) {
        if (icalrecur_iterator_set_start(iterator.get(), timeFromMsecs(jump, series.start)))
            walkFrom = jump;
        else
            iterator.reset(icalrecur_iterator_new(rule, series.start));
    }
    if (!iterator || end < walkFrom)
        return true;
    const qint64 needed = units(rule, walkFrom, end);
    if (needed > kMaxRuleUnits || needed > m_unitsLeft)
        return false;

    // The last kMaxPerHour + 1 starts.
    std::array<qint64, kMaxPerHour + 1> recent{};
    qint64 reached = end;
    bool cut = false;
    for (qint64 step = 0; !m_stop.stop_requested() && (count == 0 || step < count); ++step) {
        if (step == kMaxRuleSteps || m_stepsLeft == 0) {
            cut = true;
            break;
        }
        --m_stepsLeft;
        icaltimetype next = icalrecur_iterator_next(iterator.get());
        if (icaltime_is_null_time(next))
            break;
        next.zone = series.start.zone;
        next.is_date = series.start.is_date;
        const qint64 start = timeToMsecs(next);
        if (start >= to) {
            reached = start;
            break;
        }
        if (step >= kMaxPerHour &&
            start - recent[size_t((step - kMaxPerHour) % recent.size())] < kHourMsecs) {
            reached = start;
            cut = true;
            break;
        }
        recent[size_t(step % recent.size())] = start;
        starts.push_back(start);
    }
    m_unitsLeft -= std::min(needed, units(rule, walkFrom, reached));
    return !cut;
}

std::vector<qint64> SeriesWalk::starts(const ParsedCalendarFile::Series& series, qint64 seriesStart,
                                       qint64 length, qint64 from, qint64 to, bool& cut) {
    std::vector<qint64> walked;
    for (const QByteArray& rule : series.rules) {
        if (!walkRule(rule, series, seriesStart, from - length, to, walked)) {
            cut = true;
            return {};
        }
    }
    walked.insert(walked.end(), series.dates.cbegin(), series.dates.cend());
    std::vector<qint64> starts;
    for (qint64 start : walked) {
        if (spanMeets(start, start + length, from, to) &&
            !std::binary_search(series.excluded.cbegin(), series.excluded.cend(), start))
            starts.push_back(start);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    if (m_stop.stop_requested())
        return {};
    return starts;
}
