#pragma once

#include <QByteArray>

#include <optional>

// The pictures a TIFF-structured file holds, told by its directories rather than by what a loader takes
// first: a camera raw keeps a small preview in its first directory and the sensor's picture elsewhere.
struct TiffImages {
    quint64 firstWidth = 0; // the first directory's picture
    quint64 firstHeight = 0;
    quint64 largestWidth = 0; // the largest of the first directory and of every sub-directory
    quint64 largestHeight = 0;
    // Marked as a camera's raw: a DNG version, a Canon raw's signature, a first directory marked as a
    // reduced copy, or a camera's make with a sub-directory larger than the first.
    bool cameraRaw = false;

    // nullopt when the bytes are no TIFF.
    static std::optional<TiffImages> read(const QByteArray& bytes);
};
