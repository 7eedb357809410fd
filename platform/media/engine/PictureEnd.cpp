#include "platform/media/engine/PictureEnd.h"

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

// Reads unsigned numbers of either byte order, refusing what lies past the end.
class TiffReader {
public:
    explicit TiffReader(const QByteArray& bytes)
        : m_bytes(bytes)
        , m_little(bytes.startsWith("II")) {}

    std::optional<quint64> number(quint64 at, int size) const {
        if (at > quint64(m_bytes.size()) || quint64(m_bytes.size()) - at < quint64(size))
            return std::nullopt;
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            const quint64 part = byteAt(m_bytes, qsizetype(at) + (m_little ? i : size - 1 - i));
            value |= part << (8 * i);
        }
        return value;
    }
    quint64 size() const { return quint64(m_bytes.size()); }

private:
    const QByteArray& m_bytes;
    bool m_little;
};

struct TiffLayout {
    bool big = false;
    int countSize = 2;  // entries in a directory
    int entrySize = 12; // one entry
    int offsetSize = 4; // an offset or a count in an entry
};

// Bytes per value of a field type; 0 for a type this reader does not know.
int typeSize(quint64 type) {
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
    case 16: // LONG8
    case 17: // SLONG8
    case 18: // IFD8
        return 8;
    default:
        return 0;
    }
}

// Values too long for the entry itself lie elsewhere in the file: inside it, for a whole file.
bool valuesInside(const TiffReader& reader, const TiffLayout& layout, quint64 entry) {
    const auto type = reader.number(entry + 2, 2);
    const auto count = reader.number(entry + 4, layout.offsetSize);
    if (!type || !count)
        return false;
    const int size = typeSize(*type);
    if (size == 0)
        return true;
    if (*count > reader.size())
        return false;
    if (*count * quint64(size) <= quint64(layout.offsetSize))
        return true;
    const auto at = reader.number(entry + 4 + quint64(layout.offsetSize), layout.offsetSize);
    return at && *at <= reader.size() && reader.size() - *at >= *count * quint64(size);
}

// The values of one entry (offsets or byte counts); nullopt when they lie past the end.
std::optional<QList<quint64>> entryValues(const TiffReader& reader, const TiffLayout& layout, quint64 entry) {
    const auto type = reader.number(entry + 2, 2);
    const auto count = reader.number(entry + 4, layout.offsetSize);
    const int size = type ? typeSize(*type) : 0;
    if (!count || size == 0 || *count > reader.size())
        return std::nullopt;
    quint64 at = entry + 4 + quint64(layout.offsetSize);
    if (*count * quint64(size) > quint64(layout.offsetSize)) {
        const auto pointed = reader.number(at, layout.offsetSize);
        if (!pointed)
            return std::nullopt;
        at = *pointed;
    }
    QList<quint64> values;
    for (quint64 i = 0; i < *count; ++i) {
        const auto value = reader.number(at + i * quint64(size), size);
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

// The directory at `at` and the data it points to lie inside the file; the next directory's offset.
std::optional<quint64> checkDirectory(const TiffReader& reader, const TiffLayout& layout, quint64 at) {
    const auto entries = reader.number(at, layout.countSize);
    if (!entries || *entries > reader.size())
        return std::nullopt;
    const quint64 first = at + quint64(layout.countSize);
    std::optional<QList<quint64>> offsets;
    std::optional<QList<quint64>> counts;
    for (quint64 i = 0; i < *entries; ++i) {
        const quint64 entry = first + i * quint64(layout.entrySize);
        const auto tag = reader.number(entry, 2);
        if (!tag || !valuesInside(reader, layout, entry))
            return std::nullopt;
        // Strip offsets and byte counts, or tile offsets and byte counts.
        if (*tag == 273 || *tag == 324)
            offsets = entryValues(reader, layout, entry);
        else if (*tag == 279 || *tag == 325)
            counts = entryValues(reader, layout, entry);
    }
    if (!offsets || !counts || offsets->size() != counts->size())
        return std::nullopt;
    for (qsizetype i = 0; i < offsets->size(); ++i)
        if ((*offsets)[i] > reader.size() || reader.size() - (*offsets)[i] < (*counts)[i])
            return std::nullopt;
    return reader.number(first + *entries * quint64(layout.entrySize), layout.offsetSize);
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
    const auto version = reader.number(2, 2);
    if (!(bytes.startsWith("II") || bytes.startsWith("MM")) || !version || (*version != 42 && *version != 43))
        return false;
    const TiffLayout layout = *version == 42 ? TiffLayout{} : TiffLayout{true, 8, 20, 8};
    auto next = reader.number(layout.big ? 8 : 4, layout.offsetSize);
    QSet<quint64> seen;
    while (next && *next != 0) {
        if (seen.contains(*next) || seen.size() == kMaxDirectories)
            return false;
        seen.insert(*next);
        next = checkDirectory(reader, layout, *next);
    }
    return next.has_value();
}

} // namespace PictureEnd
