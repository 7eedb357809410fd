#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// A meeting's summary, its action items and the stored name of the engine that wrote it.
struct MeetingSummary {
    QString summary;
    QStringList actionItems;
    QString engine;
    // What a newer version wrote into the summary and this one does not read, kept as it was.
    QJsonObject otherFields = {};

    bool operator==(const MeetingSummary&) const = default;
};
