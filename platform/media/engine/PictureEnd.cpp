#include "platform/media/engine/PictureEnd.h"

#include "platform/media/engine/TiffReader.h"

#include <QSet>

#include <optional>

namespace PictureEnd {

namespace {

constexpr qsizetype kGifHeader = 6;
constexpr qsizetype kGifScreen = 7;
constexpr qsizetype kGifImage = 9;
constexpr quint8 kGifExtension = 0x21;
constexpr quint8 kGifImageStart = 0x2c;
constexpr quint8 kGifTrailer = 0x3b;
// More directories than any scanner writes: a chain that loops is no whole file.
constexpr int kMaxDirectories = 1 << 16;

quint8 byteAt(const QByteArray& bytes, qsizetype at) {
    return quint8(bytes[at]);
}

qsizetype colourTableSize(quint8 packed) {
    return (packed & 0x80) ? 3 * (qsizetype(2) << (packed & 7)) : 0;
}

// Past a chain of sub-blocks; nullopt when the file ends inside it.
std::optional<qsizetype> skipSubBlocks(const QByteArray& bytes, qsizetype at) {
    while (at < bytes.size()) {
        const quint8 size = byteAt(bytes, at);
        at += 1 + size;
        if (size == 0)
            return at;
    }
    return std::nullopt;
}

// Values too long for the entry itself lie elsewhere in the file: inside it, for a whole file.
bool valuesInside(const TiffReader& reader, quint64 entry) {
    const auto type = reader.number(entry + 2, 2);
    const auto count = reader.number(entry + 4, reader.offsetSize());
    if (!type || !count)
        return false;
    const int size = TiffReader::typeSize(*type);
    if (size == 0)
        return true;
    if (*count > reader.size())
        return false;
    if (*count * quint64(size) <= quint64(reader.offsetSize()))
        return true;
    const auto at = reader.number(entry + 4 + quint64(reader.offsetSize()), reader.offsetSize());
    return at && *at <= reader.size() && reader.size() - *at >= *count * quint64(size);
}

// The directory at `at` and the data it points to lie inside the file; the next directory's offset.
std::optional<quint64> checkDirectory(const TiffReader& reader, quint64 at) {
    const auto entries = reader.number(at, reader.countSize());
    if (!entries || *entries > reader.size())
        return std::nullopt;
    std::optional<QList<quint64>> offsets;
    std::optional<QList<quint64>> counts;
    for (quint64 i = 0; i < *entries; ++i) {
        const quint64 entry = reader.entry(at, i);
        const auto tag = reader.number(entry, 2);
        if (!tag || !valuesInside(reader, entry))
            return std::nullopt;
        // Strip offsets and byte counts, or tile offsets and byte counts.
        if (*tag == 273 || *tag == 324)
            offsets = reader.values(entry);
        else if (*tag == 279 || *tag == 325)
            counts = reader.values(entry);
    }
    if (!offsets || !counts || offsets->size() != counts->size())
        return std::nullopt;
    for (qsizetype i = 0; i < offsets->size(); ++i)
        if ((*offsets)[i] > reader.size() || reader.size() - (*offsets)[i] < (*counts)[i])
            return std::nullopt;
    return reader.number(reader.entry(at, *entries), reader.offsetSize());
}

} // namespace

bool gifIsWhole(const QByteArray& bytes) {
    qsizetype at = kGifHeader + kGifScreen;
    if (bytes.size() < at)
        return false;
    at += colourTableSize(byteAt(bytes, kGifHeader + 4));
    while (at < bytes.size()) {
        const quint8 block = byteAt(bytes, at);
        if (block == kGifTrailer)
            return true;
        std::optional<qsizetype> next;
        if (block == kGifExtension) {
            next = skipSubBlocks(bytes, at + 2);
        } else if (block == kGifImageStart) {
            const qsizetype descriptor = at + 1;
            if (descriptor + kGifImage >= bytes.size())
                return false;
            // Past the local colour table and the code size, to the image data.
            next = skipSubBlocks(bytes, descriptor + kGifImage +
                                            colourTableSize(byteAt(bytes, descriptor + kGifImage - 1)) + 1);
        }
        if (!next)
            return false;
        at = *next;
    }
    return false;
}

bool tiffIsWhole(const QByteArray& bytes) {
    const TiffReader reader(bytes);
    if (!reader.isTiff())
        return false;
    auto next = reader.firstDirectory();
    QSet<quint64> seen;
    while (next && *next != 0) {
        if (seen.contains(*next) || seen.size() == kMaxDirectories)
            return false;
        seen.insert(*next);
        next = checkDirectory(reader, *next);
    }
    return next.has_value();
}

} // namespace PictureEnd
