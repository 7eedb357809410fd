#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One file of a repository listing with what its download is checked against.
struct HubFile {
    QString path;
    std::int64_t size = 0;
    // Lower-case hex; sha256 for large (LFS) files, otherwise the git blob id (sha1).
    QString sha256;
    QString blobId;
};

// What `GET /api/models/{repo}/revision/{rev}?blobs=true` answers: the commit and its files.
struct HubListing {
    QString commit;
    std::vector<HubFile> files;
    QString error; // empty when the listing was read
};

// Reads a listing, refusing any whose commit or file names could leave the cache folder, whose sizes
// are negative or overflow, or whose files carry no checksum.
HubListing parseHubListing(const QByteArray& json);

// The files whose path matches one of the shell patterns ('*' also crosses '/').
std::vector<HubFile> filesMatching(const HubListing& listing, const QStringList& patterns);
