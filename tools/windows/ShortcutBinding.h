#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// One key combination: a stored key code, its modifier mask (command 0x100, shift 0x200, option
// 0x800, control 0x1000) and the text shown for it, fixed when the binding was made.
struct ShortcutBinding {
    qint64 keyCode = 0;
    quint32 carbonMods = 0;
    QString display;
    bool enabled = true;

    bool operator==(const ShortcutBinding&) const = default;
};

using ShortcutBindings = QHash<QString, ShortcutBinding>;

// The stored form: a JSON object from action id to {"keyCode", "carbonMods", "display", "enabled"}.
QByteArray encodeShortcutBindings(const ShortcutBindings& bindings);
// Nothing when the data is not that JSON; one bad entry spoils the whole value.
std::optional<ShortcutBindings> decodeShortcutBindings(const QByteArray& data);
