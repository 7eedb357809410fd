/*
 * Translates between stored key codes, X key codes and Qt keys by searching one constant table.
 * Every lookup goes through the same linear search and returns an empty optional when no row
 * matches. Key events prefer the scan code, which identifies a position, over the Qt key, which
 * depends on the layout.
 */
#include "platform/hotkeys/KeyTable.h"

#include <Qt>

namespace {

// One physical key in three encodings. The evdev code is held without the X offset.
struct Key {
    quint32 keyCode;
    quint8 evdev;
    int qtKey;
};

// X key codes are evdev key codes plus 8 (the xkb "evdev" keycodes every current X server uses),
// so a key keeps its position whatever the layout prints on it.
constexpr quint8 kEvdevOffset = 8;

// Lookups run in both directions and stop at the first match, so a new row must not repeat a value
// in any column. The highest evdev code here is 190, which gives X key code 198 and still fits in
// a quint8.
constexpr Key kKeys[] = {
    {0, 30, Qt::Key_A},
    {11, 48, Qt::Key_B},
    {8, 46, Qt::Key_C},
    {2, 32, Qt::Key_D},
    {14, 18, Qt::Key_E},
    {3, 33, Qt::Key_F},
    {5, 34, Qt::Key_G},
    {4, 35, Qt::Key_H},
    {34, 23, Qt::Key_I},
    {38, 36, Qt::Key_J},
    {40, 37, Qt::Key_K},
    {37, 38, Qt::Key_L},
    {46, 50, Qt::Key_M},
    {45, 49, Qt::Key_N},
    {31, 24, Qt::Key_O},
    {35, 25, Qt::Key_P},
    {12, 16, Qt::Key_Q},
    {15, 19, Qt::Key_R},
    {1, 31, Qt::Key_S},
    {17, 20, Qt::Key_T},
    {32, 22, Qt::Key_U},
    {9, 47, Qt::Key_V},
    {13, 17, Qt::Key_W},
    {7, 45, Qt::Key_X},
    {16, 21, Qt::Key_Y},
    {6, 44, Qt::Key_Z},
    {29, 11, Qt::Key_0},
    {18, 2, Qt::Key_1},
    {19, 3, Qt::Key_2},
    {20, 4, Qt::Key_3},
    {21, 5, Qt::Key_4},
    {23, 6, Qt::Key_5},
    {22, 7, Qt::Key_6},
    {26, 8, Qt::Key_7},
    {28, 9, Qt::Key_8},
    {25, 10, Qt::Key_9},
    {123, 105, Qt::Key_Left},
    {124, 106, Qt::Key_Right},
    {126, 103, Qt::Key_Up},
    {125, 108, Qt::Key_Down},
    {36, 28, Qt::Key_Return},
    {49, 57, Qt::Key_Space},
    {53, 1, Qt::Key_Escape},
    {48, 15, Qt::Key_Tab},
    {51, 14, Qt::Key_Backspace},
    {117, 111, Qt::Key_Delete},
    {115, 102, Qt::Key_Home},
    {119, 107, Qt::Key_End},
    {116, 104, Qt::Key_PageUp},
    {121, 109, Qt::Key_PageDown},
    {27, 12, Qt::Key_Minus},
    {24, 13, Qt::Key_Equal},
    {33, 26, Qt::Key_BracketLeft},
    {30, 27, Qt::Key_BracketRight},
    {41, 39, Qt::Key_Semicolon},
    {39, 40, Qt::Key_Apostrophe},
    {50, 41, Qt::Key_QuoteLeft},
    {42, 43, Qt::Key_Backslash},
    {43, 51, Qt::Key_Comma},
    {47, 52, Qt::Key_Period},
    {44, 53, Qt::Key_Slash},
    {122, 59, Qt::Key_F1},
    {120, 60, Qt::Key_F2},
    {99, 61, Qt::Key_F3},
    {118, 62, Qt::Key_F4},
    {96, 63, Qt::Key_F5},
    {97, 64, Qt::Key_F6},
    {98, 65, Qt::Key_F7},
    {100, 66, Qt::Key_F8},
    {101, 67, Qt::Key_F9},
    {109, 68, Qt::Key_F10},
    {103, 87, Qt::Key_F11},
    {111, 88, Qt::Key_F12},
    {105, 183, Qt::Key_F13},
    {107, 184, Qt::Key_F14},
    {113, 185, Qt::Key_F15},
    {106, 186, Qt::Key_F16},
    {64, 187, Qt::Key_F17},
    {79, 188, Qt::Key_F18},
    {80, 189, Qt::Key_F19},
    {90, 190, Qt::Key_F20},
};

// The pointer refers to the static table, so it stays valid after the call.
template <typename Match> const Key* find(Match match) {
    for (const Key& key : kKeys) {
        if (match(key))
            return &key;
    }
    return nullptr;
}

} // namespace

namespace KeyTable {

// Stored code 46 finds evdev 50 and returns 58. The optional is needed because 0 is a real stored
// code, that of the A position.
std::optional<quint8> xKeyCode(quint32 keyCode) {
    if (const Key* key = find([keyCode](const Key& k) { return k.keyCode == keyCode; }))
        return static_cast<quint8>(key->evdev + kEvdevOffset);
    return std::nullopt;
}

std::optional<quint32> keyCodeForXKeyCode(quint8 xKeyCode) {
    // The sum is computed as an int, so an X key code below 8 matches no row.
    if (const Key* key = find([xKeyCode](const Key& k) { return k.evdev + kEvdevOffset == xKeyCode; }))
        return key->keyCode;
    return std::nullopt;
}

std::optional<int> qtKey(quint32 keyCode) {
    if (const Key* key = find([keyCode](const Key& k) { return k.keyCode == keyCode; }))
        return key->qtKey;
    return std::nullopt;
}

std::optional<quint32> keyCodeForQtKey(int qtKey) {
    if (const Key* key = find([qtKey](const Key& k) { return k.qtKey == qtKey; }))
        return key->keyCode;
    return std::nullopt;
}

std::optional<quint32> keyCodeForKeyEvent(quint32 nativeScanCode, int qtKey) {
    // Zero or a value above 255 cannot be an X key code, so the Qt key decides. A code within
    // range that the table lacks returns nothing and does not fall back. On a French layout the
    // key at the A position reports scan code 38 and Qt::Key_Q: the scan code gives 0, the Qt key
    // would have given 12.
    if (nativeScanCode != 0 && nativeScanCode <= 0xff)
        return keyCodeForXKeyCode(static_cast<quint8>(nativeScanCode));
    return keyCodeForQtKey(qtKey);
}

} // namespace KeyTable
