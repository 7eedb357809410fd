#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

// One speaker-tagged line of a meeting transcript ("You" from the microphone, "Them" from the
// system audio). `start` orders the lines: seconds into the file, or a sentence ordinal.
struct TranscriptLine {
    QUuid id;
    QString speaker;
    QString text;
    double start = 0;
    // What a newer version wrote into the line and this one does not read, kept as it was.
    QJsonObject otherFields = {};

    bool operator==(const TranscriptLine&) const = default;
};
