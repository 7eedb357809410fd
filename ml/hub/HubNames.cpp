/*
 * Decides which names from callers and from the hub may become parts of cache paths and URLs.
 * Repository parts and revisions must be a single plain segment, while listed files may have
 * folders. Nothing is repaired: a name passes as it is or is refused.
 */
#include "ml/hub/HubNames.h"

#include <QStringList>

namespace {

bool isSafePart(const QString& part) {
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
        return false;
    for (QChar c : part) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace

std::optional<HubRepoId> parseHubRepoId(const QString& identifier) {
    const QStringList parts = identifier.split(QLatin1Char('/'));
    // Exactly one slash is allowed: "a/b" passes, "a" and "a/b/c" do not.
    if (parts.size() != 2 || !isSafePart(parts[0]) || !isSafePart(parts[1]))
        return std::nullopt;
    return HubRepoId{parts[0], parts[1]};
}

// A single segment only, so "main" passes and "refs/x" is refused.
bool isSafeHubRevision(const QString& revision) {
    return isSafePart(revision);
}

bool isSafeListedName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    // The cache's reference file lists one name a line.
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    // Empty segments catch a doubled or trailing slash, and ".." would climb out of the snapshot
    // folder.
    for (const QString& segment : name.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

// Hex digits alone cannot spell "refs", the folder that lies beside the commit folders.
bool isSafeCommit(const QString& commit) {
    if (commit.size() < 7 || commit.size() > 64)
        return false;
    for (QChar c : commit) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}
