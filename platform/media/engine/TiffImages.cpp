/*
 * Decodes each TIFF directory into a small record and compares picture areas to find the largest,
 * then judges whether the file is a camera raw. One walk object holds the byte reader and the set
 * of offsets already visited, so the main chain and the nested sub-directories share a single
 * guard against loops. The first directory must be read before the chain is followed, since its
 * size is what the later pictures are measured against.
 */
#include "platform/media/engine/TiffImages.h"

#include "platform/media/engine/TiffReader.h"

#include <QSet>

namespace {

constexpr quint64 kNewSubfileType = 254;
constexpr quint64 kImageWidth = 256;
constexpr quint64 kImageLength = 257;
constexpr quint64 kMake = 271;
constexpr quint64 kSubIfds = 330;
constexpr quint64 kDngVersion = 50706;
constexpr quint64 kReducedResolution = 1;
// More directories than any file holds: a chain that loops ends here.
constexpr int kMaxDirectories = 1 << 12;
// Depth counts from 0 and the check is "greater than", so five levels of sub-directories are read
// before the recursion stops.
constexpr int kMaxDepth = 4;

struct Directory {
    quint64 width = 0;
    quint64 height = 0;
    quint64 subfileType = 0;
    bool make = false;
    bool dngVersion = false;
    QList<quint64> subIfds;
    // 0 ends the chain; nullopt means the offset itself lies past the end of the bytes. The walk
    // treats both as the end.
    std::optional<quint64> next;
};

// A missing or unreadable value becomes 0, which gives the picture an area of 0, so it can't
// replace the largest.
quint64 firstValue(const TiffReader& reader, quint64 entry) {
    const auto values = reader.values(entry);
    return values && !values->isEmpty() ? values->first() : 0;
}

std::optional<Directory> readDirectory(const TiffReader& reader, quint64 at) {
    const auto entries = reader.number(at, reader.countSize());
    // An entry count above the file's size can't be real; refusing it also bounds the loop below.
    if (!entries || *entries > reader.size())
        return std::nullopt;
    Directory directory;
    for (quint64 i = 0; i < *entries; ++i) {
        const quint64 entry = reader.entry(at, i);
        // An entry past the end reads as tag 0 and is skipped, so a cut-off directory still yields
        // what could be read.
        switch (reader.number(entry, 2).value_or(0)) {
        case kNewSubfileType:
            directory.subfileType = firstValue(reader, entry);
            break;
        case kImageWidth:
            directory.width = firstValue(reader, entry);
            break;
        case kImageLength:
            directory.height = firstValue(reader, entry);
            break;
        case kMake:
            directory.make = true;
            break;
        case kSubIfds:
            directory.subIfds = reader.values(entry).value_or(QList<quint64>());
            break;
        case kDngVersion:
            directory.dngVersion = true;
            break;
        default:
            break;
        }
    }
    directory.next = reader.number(reader.entry(at, *entries), reader.offsetSize());
    return directory;
}

class Walk {
public:
    explicit Walk(const QByteArray& bytes)
        : m_reader(bytes) {}

    const TiffReader& reader() const { return m_reader; }
    std::optional<Directory> visit(quint64 at) {
        // Offset 0 stands for "no directory", which lets callers pass value_or(0) without a check
        // of their own.
        if (at == 0 || m_seen.contains(at) || m_seen.size() >= kMaxDirectories)
            return std::nullopt;
        m_seen.insert(at);
        return readDirectory(m_reader, at);
    }
    // The largest picture among the sub-directories of `directory`, theirs included.
    void takeSubIfds(const Directory& directory, TiffImages& images, int depth) {
        if (depth > kMaxDepth)
            return;
        for (quint64 at : directory.subIfds) {
            const std::optional<Directory> sub = visit(at);
            if (!sub)
                continue;
            take(*sub, images);
            takeSubIfds(*sub, images, depth + 1);
        }
    }
    static void take(const Directory& directory, TiffImages& images) {
        if (directory.width * directory.height > images.largestWidth * images.largestHeight) {
            images.largestWidth = directory.width;
            images.largestHeight = directory.height;
        }
    }

private:
    TiffReader m_reader;
    QSet<quint64> m_seen;
};

} // namespace

std::optional<TiffImages> TiffImages::read(const QByteArray& bytes) {
    Walk walk(bytes);
    if (!walk.reader().isTiff())
        return std::nullopt;
    TiffImages images;
    std::optional<Directory> first = walk.visit(walk.reader().firstDirectory().value_or(0));
    // The header was a TIFF's, so the result is an empty record rather than nullopt.
    if (!first)
        return images;
    images.firstWidth = first->width;
    images.firstHeight = first->height;
    Walk::take(*first, images);
    // Pages further down the chain are pages, not larger copies; their own sub-directories count.
    bool largerBelow = false;
    for (std::optional<Directory> directory = first; directory;
         directory = walk.visit(directory->next.value_or(0))) {
        // The area before this page's sub-directories are taken: with a first picture of 160x120
        // (19200), a sub-directory of 6000x4000 raises it and sets largerBelow.
        const quint64 area = images.largestWidth * images.largestHeight;
        walk.takeSubIfds(*directory, images, 0);
        largerBelow = largerBelow || images.largestWidth * images.largestHeight > area;
    }
    const bool canonRaw = bytes.startsWith("II") && bytes.mid(8, 2) == "CR";
    images.cameraRaw = first->dngVersion || canonRaw || (first->subfileType & kReducedResolution) != 0 ||
                       (first->make && largerBelow);
    return images;
}
