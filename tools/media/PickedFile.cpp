/*
 * Tells video and audio files from others by the extension in the URL's path, without reading the
 * file.
 */
#include "tools/media/PickedFile.h"

#include <QMimeDatabase>

bool isVideoFile(const QUrl& url) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.path(), QMimeDatabase::MatchExtension);
    if (type.isDefault())
        return false;
    const QString name = type.name();
    return name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/"));
}
