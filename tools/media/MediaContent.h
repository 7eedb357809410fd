#pragma once

#include <QString>

// What a file holds, told by its bytes: a name may lie ("photo.jpg" holding a PNG, "clip.mp4" a JPEG).
// Only when the bytes tell nothing of a picture, movie or sound does the name decide.
struct MediaContent {
    enum class Kind { picture, movie, sound, unknown };

    Kind kind = Kind::unknown;
    // The bytes told the kind; otherwise it is the name's.
    bool byContent = false;
    // The MIME name of what it holds ("image/png", "video/quicktime", ...); empty when nothing tells.
    QString type;
    // For a picture: the file's own extension (lower case) when it names what the file holds, else
    // the usual one of its type; empty when there is neither.
    QString extension;
};

MediaContent mediaContent(const QString& path);
