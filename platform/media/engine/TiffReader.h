#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// Reads the numbers and directory entries of a classic or big TIFF file (camera raws among them) in
// either byte order, refusing whatever would lie past the end of the bytes.
class TiffReader {
public:
    explicit TiffReader(const QByteArray& bytes);

    // The bytes start with a TIFF header.
    bool isTiff() const { return m_version == 42 || m_version == 43; }
    quint64 size() const { return quint64(m_bytes.size()); }
    std::optional<quint64> number(quint64 at, int size) const;

    int countSize() const { return big() ? 8 : 2; }   // entries in a directory
    int entrySize() const { return big() ? 20 : 12; } // one entry
    int offsetSize() const { return big() ? 8 : 4; }  // an offset or a count in an entry
    std::optional<quint64> firstDirectory() const { return number(big() ? 8 : 4, offsetSize()); }
    // The entry `index` of the directory at `directory`.
    quint64 entry(quint64 directory, quint64 index) const {
        return directory + quint64(countSize()) + index * quint64(entrySize());
    }
    // The values of the entry at `entry` (numbers of its type); nullopt when they lie past the end or
    // the type is unknown.
    std::optional<QList<quint64>> values(quint64 entry) const;

    // Bytes per value of a field type; 0 for a type this reader does not know.
    static int typeSize(quint64 type);

private:
    bool big() const { return m_version == 43; }

    const QByteArray& m_bytes;
    bool m_little;
    quint64 m_version = 0;
};
