#pragma once

#include "platform/calendar/engine/ParsedCalendarFile.h"

#include <stop_token>
#include <vector>

// Walks the rules of one file's series with libical, within bounds that no rule of a real meeting comes
// near: no meeting repeats more often than every quarter of an hour, and none needs more steps than an hourly
// meeting over ten years. A rule beyond them is cut alone (none of its occurrences is given), the same on any
// machine under any load and whatever else is read; only the file's bounds are shared by its series, so no
// file takes from another. A rule without a count is walked from just before the span asked for, one with a
// count from its first occurrence; libical never looks past the span asked for.
class SeriesWalk {
public:
    // Occurrences libical gives one rule at most, and one file's rules together.
    static constexpr qint64 kMaxRuleSteps = 100000;
    static constexpr qint64 kMaxFileSteps = 1000000;
    // Periods of a rule's frequency (seconds, minutes, hours, else days) that libical passes through for one
    // rule at most, and for one file's rules together. A rule whose walk would pass through more is not
    // walked.
    static constexpr qint64 kMaxRuleUnits = 1000000;
    static constexpr qint64 kMaxFileUnits = 20000000;
    // Occurrences of one rule within any hour at most: a rule that repeats more often is a reminder or a
    // flood, not a meeting, and would take the full-screen alert again and again.
    static constexpr int kMaxPerHour = 4;

    explicit SeriesWalk(std::stop_token stop);

    // Original starts of the occurrences, each `length` long, that meet [from, to), in order; none when a
    // rule of the series was cut (`cut` is then set) or the walk was stopped.
    std::vector<qint64> starts(const ParsedCalendarFile::Series& series, qint64 seriesStart, qint64 length,
                               qint64 from, qint64 to, bool& cut);

private:
    // Adds the rule's occurrences that start before `to`, walked from `from` (less the margin) where
    // libical can start there; false when the rule is cut.
    bool walkRule(const QByteArray& text, const ParsedCalendarFile::Series& series, qint64 seriesStart,
                  qint64 from, qint64 to, std::vector<qint64>& starts);

    qint64 m_stepsLeft = kMaxFileSteps;
    qint64 m_unitsLeft = kMaxFileUnits;
    std::stop_token m_stop;
};
