#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// Identifies each of the eighteen tools; the raw value is the case name and is stored in settings.
enum class ToolID {
    keepAwake,
    cleanMode,
    micMute,
    audioMixer,
    hideDesktop,
    presentation,
    battery,
    captureText,
    devices,
    meetings,
    smartNotes,
    calculator,
    convert,
    compress,
    windowSnap,
    shortcuts,
    measure,
    notch,
};

const std::array<ToolID, 18>& allToolIDs();
QString rawValue(ToolID id);
std::optional<ToolID> toolIDFromRawValue(const QString& raw);
