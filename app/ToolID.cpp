/*
 * Turns tool IDs into their raw names and back through one table. The reverse lookup calls
 * rawValue() for each ID, so both directions share the same names.
 */
#include "app/ToolID.h"

namespace {

constexpr std::array<ToolID, 18> kAll = {
    ToolID::keepAwake,    ToolID::cleanMode,  ToolID::micMute,     ToolID::audioMixer, ToolID::hideDesktop,
    ToolID::presentation, ToolID::battery,    ToolID::captureText, ToolID::devices,    ToolID::meetings,
    ToolID::smartNotes,   ToolID::calculator, ToolID::convert,     ToolID::compress,   ToolID::windowSnap,
    ToolID::shortcuts,    ToolID::measure,    ToolID::notch,
};

// Indexed by the enum's number, so the order must match: battery is 6 and entry 6 is "battery".
// Renaming an entry makes values stored under the old name unknown.
constexpr std::array<const char*, 18> kRaw = {
    "keepAwake", "cleanMode",   "micMute",    "audioMixer", "hideDesktop", "presentation",
    "battery",   "captureText", "devices",    "meetings",   "smartNotes",  "calculator",
    "convert",   "compress",    "windowSnap", "shortcuts",  "measure",     "notch",
};

} // namespace

const std::array<ToolID, 18>& allToolIDs() {
    return kAll;
}

QString rawValue(ToolID id) {
    return QString::fromLatin1(kRaw[static_cast<size_t>(id)]);
}

// The match is exact and case-sensitive; an empty or unknown name gives nullopt.
std::optional<ToolID> toolIDFromRawValue(const QString& raw) {
    for (ToolID id : kAll) {
        if (rawValue(id) == raw)
            return id;
    }
    return std::nullopt;
}
