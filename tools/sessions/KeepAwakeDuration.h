#pragma once

#include <QList>
#include <QString>

#include <optional>

// How long a manual keep-awake session lasts. Stored as its raw value.
enum class KeepAwakeDuration { m15, m30, h1, h2, h5, indefinite };

// In listing order.
QList<KeepAwakeDuration> allKeepAwakeDurations();
QString rawValue(KeepAwakeDuration duration);
// None for a text that is not one of the raw values.
std::optional<KeepAwakeDuration> keepAwakeDurationFromRaw(const QString& raw);
// None for the indefinite session.
std::optional<int> durationSeconds(KeepAwakeDuration duration);
QString durationLabel(KeepAwakeDuration duration);
