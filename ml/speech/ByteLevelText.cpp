/*
 * Decodes a piece's UTF-8 characters and maps each back to a byte through a reverse table that is
 * built once, on the first call.
 */
#include "ml/speech/ByteLevelText.h"

#include <array>

namespace {

// The byte alphabet: printable Latin-1 bytes stand for themselves, the rest for 256 + n in order.
std::array<int, 512> codepointToByte() {
    std::array<int, 512> table;
    table.fill(-1);
    // Byte 32, the space, is the 33rd byte without a character of its own and gets 256 + 32 = 288,
    // which is "Ġ".
    int next = 256;
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xa1 && byte <= 0xac) || byte >= 0xae;
        table[std::size_t(printable ? byte : next++)] = byte;
    }
    return table;
}

} // namespace

std::string byteLevelToBytes(const std::string& piece) {
    static const std::array<int, 512> table = codepointToByte();
    std::string bytes;
    for (std::size_t i = 0; i < piece.size();) {
        const auto lead = static_cast<unsigned char>(piece[i]);
        unsigned codepoint = lead;
        std::size_t length = 1;
        if ((lead >> 5) == 0x6 && i + 1 < piece.size()) {
            // "Ġ" is C4 A0 in UTF-8: 4 · 64 + 32 = 288, which the table turns back into a space.
            codepoint = (lead & 0x1fu) << 6 | (static_cast<unsigned char>(piece[i + 1]) & 0x3fu);
            length = 2;
        } else if (lead >= 0x80) {
            // Longer sequences lie outside the alphabet.
            length = (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
            codepoint = 0xffff;
        }
        if (codepoint < table.size() && table[codepoint] >= 0)
            bytes += char(table[codepoint]);
        i += length;
    }
    return bytes;
}
