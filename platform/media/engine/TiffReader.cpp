/*
 * Turns raw TIFF bytes into numbers, with a bounds check before each read. The constructor settles
 * byte order first and the version second, because reading the version needs the byte order, and
 * the version then decides the width of counts and offsets. The bytes are held by reference and
 * must outlive the reader.
 */
#include "platform/media/engine/TiffReader.h"

TiffReader::TiffReader(const QByteArray& bytes)
    : m_bytes(bytes)
    , m_little(bytes.startsWith("II")) {
    if (bytes.startsWith("II") || bytes.startsWith("MM"))
        m_version = number(2, 2).value_or(0);
}

std::optional<quint64> TiffReader::number(quint64 at, int size) const {
    // Subtracting instead of adding at + size keeps a huge offset from wrapping round and passing.
    if (at > quint64(m_bytes.size()) || quint64(m_bytes.size()) - at < quint64(size))
        return std::nullopt;
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
        // The lowest byte comes first: 42 is stored as 2A 00 after "II" and as 00 2A after "MM",
        // and both give 42.
        const quint64 part = quint8(m_bytes[qsizetype(at) + (m_little ? i : size - 1 - i)]);
        value |= part << (8 * i);
    }
    return value;
}

std::optional<QList<quint64>> TiffReader::values(quint64 entry) const {
    const auto type = number(entry + 2, 2);
    const auto count = number(entry + 4, offsetSize());
    const int size = type ? typeSize(*type) : 0;
    // With the count limited to the file's size, the product below can't overflow.
    if (!count || size == 0 || *count > this->size())
        return std::nullopt;
    quint64 at = entry + 4 + quint64(offsetSize());
    // In a classic file two SHORTs (4 bytes) sit in the entry itself; three (6 bytes) lie at the
    // offset stored there.
    if (*count * quint64(size) > quint64(offsetSize())) {
        const auto pointed = number(at, offsetSize());
        if (!pointed)
            return std::nullopt;
        at = *pointed;
    }
    QList<quint64> values;
    for (quint64 i = 0; i < *count; ++i) {
        const auto value = number(at + i * quint64(size), size);
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

int TiffReader::typeSize(quint64 type) {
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
