#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>

// The X modifier masks behind the stored modifier flags, as the server's modifier map assigns them
// (Alt and Super may sit on any of Mod1 to Mod5).
class XcbModifierMap {
public:
    // Reads the server's current map; masks of keys the map lacks stay 0.
    static XcbModifierMap read(xcb_connection_t* connection);

    // The X mask of a stored mask (command 0x100 → Super, shift 0x200, option 0x800 → Alt,
    // control 0x1000), or nothing when the server has no key for one of them.
    std::optional<quint16> toX(quint32 modifiers) const;
    quint16 numLock() const { return m_numLock; }

private:
    quint16 m_alt = 0;
    quint16 m_super = 0;
    quint16 m_numLock = 0;
};
