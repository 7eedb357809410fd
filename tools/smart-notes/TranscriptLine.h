#pragma once

#include <QString>
#include <QUuid>

// One speaker-tagged line of a meeting's transcript.
struct TranscriptLine {
    QUuid id;
    QString speaker; // "You" for the microphone, "Them" for the speakers
    QString text;
    // Ordering key: seconds into the recording from the recogniser, the sentence's ordinal from the
    // local model, 0 for a whole-text fallback line.
    double start = 0;

    bool operator==(const TranscriptLine&) const = default;
};
