#pragma once

#include <QtGlobal>

#include <optional>

// The one translation between stored key codes (virtual key codes of the ANSI positions) and the
// keys of this system: X key codes and, where no scan code is known, Qt keys.
namespace KeyTable {

// The X key code of the key at the stored code's position, or nothing for a key outside the table.
std::optional<quint8> xKeyCode(quint32 keyCode);
// The stored code of the key at an X key code's position.
std::optional<quint32> keyCodeForXKeyCode(quint8 xKeyCode);
// The Qt key at the stored code's position on a US layout.
std::optional<int> qtKey(quint32 keyCode);
// The stored code of a Qt key as a US layout places it (for events without a native scan code).
std::optional<quint32> keyCodeForQtKey(int qtKey);
// The stored code of a key event: by its X key code where the platform reports one, else by its Qt key.
std::optional<quint32> keyCodeForKeyEvent(quint32 nativeScanCode, int qtKey);

} // namespace KeyTable
