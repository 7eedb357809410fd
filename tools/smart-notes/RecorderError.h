#pragma once

#include <QString>

// A failed start of the meeting recorder: where the error comes from, its code and the text shown.
struct RecorderError {
    QString domain;
    int code = 0;
    QString description;

    bool operator==(const RecorderError&) const = default;
};
