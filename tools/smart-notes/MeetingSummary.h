#pragma once

#include <QString>
#include <QStringList>

// A meeting's summary, its action items and the stored name of the engine that wrote it.
struct MeetingSummary {
    QString summary;
    QStringList actionItems;
    QString engine;

    bool operator==(const MeetingSummary&) const = default;
};
