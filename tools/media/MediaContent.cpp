/*
 * Tells pictures, movies and sound apart by asking the MIME database about the bytes first, and
 * about the name only when the bytes give no kind. The result records which of the two answered,
 * and ConvertTool refuses a file only on the word of its bytes.
 */
#include "tools/media/MediaContent.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {

MediaContent::Kind kindOf(const QMimeType& type) {
    if (!type.isValid() || type.isDefault())
        return MediaContent::Kind::unknown;
    // The type's own name is tried before its ancestors, so a parent decides only when the type
    // itself does not.
    for (const QString& name : QStringList{type.name()} + type.allAncestors()) {
        if (name.startsWith(QLatin1String("image/")))
            return MediaContent::Kind::picture;
        if (name.startsWith(QLatin1String("video/")))
            return MediaContent::Kind::movie;
        if (name.startsWith(QLatin1String("audio/")))
            return MediaContent::Kind::sound;
    }
    return MediaContent::Kind::unknown;
}

} // namespace

MediaContent mediaContent(const QString& path) {
    const QMimeDatabase database;
    const QMimeType byContent = database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (const MediaContent::Kind kind = kindOf(byContent); kind != MediaContent::Kind::unknown) {
        // A suffix that fits the bytes is kept, otherwise the type's preferred one replaces it:
        // PNG bytes named "a.jpg" give "png".
        const bool named = byContent.suffixes().contains(suffix, Qt::CaseInsensitive);
        return {kind, true, byContent.name(), named ? suffix : byContent.preferredSuffix()};
    }
    const QMimeType byName = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return {kindOf(byName), false, byName.isDefault() ? QString() : byName.name(), suffix};
}
