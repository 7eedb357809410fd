/*
 * Turns the hub's JSON listing into a commit and a list of files, and picks the files a caller
 * wants. Parsing is all or nothing: the first bad entry gives a listing that holds only an error.
 * Callers must look at that error before they use the commit or the files. What passes has names
 * fit for the cache, bounded sizes and a checksum for each file.
 */
#include "ml/hub/HubListing.h"

#include "ml/hub/HubNames.h"

#include <nlohmann/json.hpp>

#include <fnmatch.h>

namespace {

// Larger than any model file the hub serves, small enough that sums of sizes never overflow.
constexpr std::int64_t kMaxFileSize = std::int64_t(1) << 44;
// With the size limit this bounds the sum: 100000 files of 2^44 bytes are about 1.76e18, under the
// 9.22e18 a signed 64-bit integer holds. Raise one limit only with the other in mind.
constexpr std::size_t kMaxFiles = 100000;

// Upper case is refused because checksums are later compared as text with a lower-case digest.
bool isHex(const QString& text, int length) {
    if (text.size() != length)
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// A missing key and a value of another type both come back empty, which leaves the decision to the
// caller.
QString stringAt(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

HubListing failure(const QString& message) {
    HubListing listing;
    listing.error = message;
    return listing;
}

} // namespace

HubListing parseHubListing(const QByteArray& json) {
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
    const nlohmann::json root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return failure(QStringLiteral("The model hub's listing is not valid JSON."));
    HubListing listing;
    listing.commit = stringAt(root, "sha");
    if (!isSafeCommit(listing.commit))
        return failure(QStringLiteral("The model hub's listing has no valid commit."));
    const auto siblings = root.find("siblings");
    if (siblings == root.end() || !siblings->is_array() || siblings->size() > kMaxFiles)
        return failure(QStringLiteral("The model hub's listing has no file list."));
    for (const nlohmann::json& entry : *siblings) {
        if (!entry.is_object())
            return failure(QStringLiteral("The model hub's listing has a malformed file entry."));
        HubFile file;
        file.path = stringAt(entry, "rfilename");
        if (!isSafeListedName(file.path))
            return failure(
                QStringLiteral("The model hub listed an unsafe file name: \"%1\".").arg(file.path));
        const auto size = entry.find("size");
        // The type is tested first, as get() would throw on a string. A fraction such as 12.0 is
        // no integer and is refused.
        if (size == entry.end() || !size->is_number_integer() || size->get<std::int64_t>() < 0 ||
            size->get<std::int64_t>() > kMaxFileSize)
            return failure(QStringLiteral("The model hub listed no valid size for \"%1\".").arg(file.path));
        file.size = size->get<std::int64_t>();
        const auto lfs = entry.find("lfs");
        if (lfs != entry.end() && lfs->is_object())
            file.sha256 = stringAt(*lfs, "sha256");
        file.blobId = stringAt(entry, "blobId");
        if (!file.sha256.isEmpty() && !isHex(file.sha256, 64))
            return failure(
                QStringLiteral("The model hub listed a malformed sha256 for \"%1\".").arg(file.path));
        // One checksum is enough. The blob id is checked only without a sha256, since the download
        // then depends on it.
        if (file.sha256.isEmpty() && !isHex(file.blobId, 40))
            return failure(QStringLiteral("The model hub listed no checksum for \"%1\".").arg(file.path));
        listing.files.push_back(std::move(file));
    }
    return listing;
}

// Keeps the order of the listing. An empty pattern list selects nothing.
std::vector<HubFile> filesMatching(const HubListing& listing, const QStringList& patterns) {
    std::vector<HubFile> matching;
    for (const HubFile& file : listing.files) {
        const QByteArray path = file.path.toUtf8();
        for (const QString& pattern : patterns) {
            if (fnmatch(pattern.toUtf8().constData(), path.constData(), 0) == 0) {
                matching.push_back(file);
                // A file that fits two patterns is taken once; twice, it would count double in the
                // download's total.
                break;
            }
        }
    }
    return matching;
}
