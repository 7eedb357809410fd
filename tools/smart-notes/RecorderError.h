#pragma once

#include <QString>

// A failed start of the meeting recorder: where the error comes from, its code and the text shown.
struct RecorderError {
    QString domain;
    int code = 0;
    QString description;

    bool operator==(const RecorderError&) const = default;
    // The capture file could not be made (a full disk, say): nothing the sound server can mend.
    bool isFileError() const {
        return domain == QLatin1String("POSIX") || domain == QLatin1String("libsndfile");
    }
};
