#pragma once

#include <QUrl>
#include <QUuid>

// True when the type of the file's extension is a video or audio type: such files take the video
// path. A file without a known type is not.
bool isVideoFile(const QUrl& url);

// One file queued for compression; `id` is the identity of its row.
struct PickedFile {
    QUuid id;
    QUrl url;

    bool isVideo() const { return isVideoFile(url); }

    friend bool operator==(const PickedFile&, const PickedFile&) = default;
};
