/*
 * Reads which Mod1 to Mod5 bits the X server gives to Alt, Super and Num Lock, and turns stored
 * modifier flags into an X mask. read() looks up the keysyms of the keycodes bound to each
 * modifier row; toX() then works from the masks it found and never asks the server again. A map
 * read before the server's mapping changed keeps the old masks.
 */
#include "platform/hotkeys/XcbModifierMap.h"

#include <xcb/xcb_keysyms.h>

#include <memory>

namespace {

constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kSuperR = 0xffec;
constexpr xcb_keysym_t kNumLock = 0xff7f;

constexpr quint32 kCommand = 0x100;
constexpr quint32 kShift = 0x200;
constexpr quint32 kOption = 0x800;
constexpr quint32 kControl = 0x1000;

} // namespace

XcbModifierMap XcbModifierMap::read(xcb_connection_t* connection) {
    XcbModifierMap map;
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&free)> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr), &free);
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
    if (!reply || !symbols)
        return map;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // Rows 0 to 2 are Shift, Lock and Control; rows 3 to 7 are Mod1 to Mod5.
    for (int row = 3; row < 8; ++row) {
        // The row number is also the bit number: row 3 gives 0x08 (Mod1), row 6 gives 0x40 (Mod4).
        const auto mask = static_cast<quint16>(1u << row);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[row * perModifier + i];
            // Each row has room for perModifier keycodes, and unused slots hold 0.
            if (keycode == 0)
                continue;
            for (int column = 0; column < 4; ++column) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols.get(), keycode, column);
                // For Alt and Super the lowest row that binds them wins; for Num Lock the last one
                // does.
                if ((sym == kAltL || sym == kAltR) && map.m_alt == 0)
                    map.m_alt = mask;
                else if ((sym == kSuperL || sym == kSuperR) && map.m_super == 0)
                    map.m_super = mask;
                else if (sym == kNumLock)
                    map.m_numLock = mask;
            }
        }
    }
    return map;
}

std::optional<quint16> XcbModifierMap::toX(quint32 modifiers) const {
    // Failing here keeps a missing Alt or Super from silently turning the shortcut into one with
    // fewer modifiers. With Alt on 0x08 and Super on 0x40, flags 0x900 give 0x48; no flags give 0,
    // which is a valid mask and not a failure.
    if (((modifiers & kOption) && m_alt == 0) || ((modifiers & kCommand) && m_super == 0))
        return std::nullopt;
    quint16 mask = 0;
    if (modifiers & kShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kOption)
        mask |= m_alt;
    if (modifiers & kCommand)
        mask |= m_super;
    return mask;
}
