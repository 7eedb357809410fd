#pragma once

#include <QString>

#include <optional>

// A repository identifier "<namespace>/<name>" split in its two parts.
struct HubRepoId {
    QString nameSpace;
    QString name;

    QString text() const { return nameSpace + QLatin1Char('/') + name; }
    // The cache folder's name, "<namespace>--<name>".
    QString folderName() const { return nameSpace + QStringLiteral("--") + name; }
};

// The identifier becomes a URL path and a folder name, so each part keeps to the hub's own
// alphabet (letters, digits, '.', '_', '-') and is never "." or "..".
std::optional<HubRepoId> parseHubRepoId(const QString& identifier);

// A revision becomes a file name under refs/: same alphabet as a repository part.
bool isSafeHubRevision(const QString& revision);

// A file name from a listing becomes a path under the snapshot folder: it must stay inside it.
// Refused: empty, absolute, an empty, "." or ".." segment, a backslash or a control character
// (NUL, a line break, ...) anywhere.
bool isSafeListedName(const QString& name);

// A commit becomes a folder name: hexadecimal only.
bool isSafeCommit(const QString& commit);
