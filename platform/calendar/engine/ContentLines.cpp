/*
 * Splits the data at '\n' and joins folded lines into content lines of bounded length. next()
 * takes a physical line, appends further ones while folded() sees a space or tab at the read
 * position, and mends the end if the line was cut. The data is held by reference, so it must
 * outlive this object and stay unchanged.
 */
#include "platform/calendar/engine/ContentLines.h"

#include <cstring>

namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes a UTF-8 sequence takes, told by its first byte.
qsizetype sequenceLength(char lead) {
    const auto c = static_cast<unsigned char>(lead);
    if (c >= 0xF0)
        return 4;
    if (c >= 0xE0)
        return 3;
    if (c >= 0xC0)
        return 2;
    return 1;
}

// A cut line loses the character the cut split and a trailing escape that lost what it escapes.
void mendCutEnd(QByteArray& line) {
    // Steps back over at most three continuation bytes to the lead byte. If a line ends in E2 82,
    // the lead E2 asks for three bytes where two are left, so both go.
    qsizetype start = line.size();
    while (start > 0 && line.size() - start < 3 && isContinuationByte(line[start - 1]))
        --start;
    if (start > 0 && start - 1 + sequenceLength(line[start - 1]) > line.size())
        line.truncate(start - 1);
    while (line.endsWith('\\'))
        line.chop(1);
}

} // namespace

ContentLines::ContentLines(const QByteArray& data)
    : m_data(data) {}

QByteArrayView ContentLines::physicalLine() {
    const char* begin = m_data.constData() + m_position;
    const qsizetype left = m_data.size() - m_position;
    const void* newline = std::memchr(begin, '\n', static_cast<size_t>(left));
    qsizetype length = newline ? static_cast<const char*>(newline) - begin : left;
    m_position += newline ? length + 1 : length;
    while (length > 0 && begin[length - 1] == '\r')
        --length;
    return QByteArrayView(begin, length);
}

bool ContentLines::folded() const {
    return m_position < m_data.size() && (m_data[m_position] == ' ' || m_data[m_position] == '\t');
}

bool ContentLines::next(QByteArray& line) {
    line.clear();
    while (line.isEmpty() && m_position < m_data.size()) {
        bool cut = false;
        auto append = [&](QByteArrayView part) {
            // After a cut the remaining folds are still read past, though dropped, so the next
            // call starts at a new content line and not in the middle of this one.
            if (cut)
                return;
            if (line.size() + part.size() > kMaxLength) {
                line.append(part.first(kMaxLength - line.size()));
                cut = true;
            } else {
                line.append(part);
            }
        };
        append(physicalLine());
        // folded() has seen the space or tab, so there is at least the one byte that sliced(1)
        // takes off.
        while (folded())
            append(physicalLine().sliced(1));
        if (cut) {
            mendCutEnd(line);
            m_anyCut = true;
        }
    }
    return !line.isEmpty();
}
