#pragma once

#include <QString>

// A shortcut shown in key symbols ("⌥ ⌘ M", "⌃⌥←") spelled in this system's key names ("Alt+Super+M",
// "Ctrl+Alt+Left"): ⌘ is the Super key here, which its symbol does not tell. Text already in names
// comes back as it is.
QString keyNames(const QString& symbols);
