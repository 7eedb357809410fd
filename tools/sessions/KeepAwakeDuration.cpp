/*
 * Keeps the durations in one table, indexed by enum value for the length, label and stored text,
 * and searched row by row to turn a stored text back into a duration.
 */
#include "tools/sessions/KeepAwakeDuration.h"

#include <array>

namespace {

struct Row {
    KeepAwakeDuration duration;
    const char* raw;
    int seconds; // 0: indefinite
    const char* label;
};

const std::array<Row, 6> kRows = {{
    {KeepAwakeDuration::m15, "m15", 900, "15 min"},
    {KeepAwakeDuration::m30, "m30", 1800, "30 min"},
    {KeepAwakeDuration::h1, "h1", 3600, "1 hour"},
    {KeepAwakeDuration::h2, "h2", 7200, "2 hours"},
    {KeepAwakeDuration::h5, "h5", 18000, "5 hours"},
    {KeepAwakeDuration::indefinite, "indefinite", 0, "∞"},
}};

// Rows must stand in enum order: h1 has value 2 and reads the third row.
const Row& rowOf(KeepAwakeDuration duration) {
    return kRows[static_cast<size_t>(duration)];
}

} // namespace

QList<KeepAwakeDuration> allKeepAwakeDurations() {
    QList<KeepAwakeDuration> all;
    for (const Row& row : kRows)
        all.append(row.duration);
    return all;
}

QString rawValue(KeepAwakeDuration duration) {
    return QString::fromLatin1(rowOf(duration).raw);
}

std::optional<KeepAwakeDuration> keepAwakeDurationFromRaw(const QString& raw) {
    for (const Row& row : kRows) {
        if (raw == QLatin1String(row.raw))
            return row.duration;
    }
    return std::nullopt;
}

std::optional<int> durationSeconds(KeepAwakeDuration duration) {
    const int value = rowOf(duration).seconds;
    // The table's 0 becomes no value, so start() sets no end date.
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

QString durationLabel(KeepAwakeDuration duration) {
    // The infinity sign is outside Latin-1, so labels are read as UTF-8.
    return QString::fromUtf8(rowOf(duration).label);
}
