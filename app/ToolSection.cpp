/*
 * Lists the dashboard sections and converts them to captions and back. Captions are found by the
 * enum's number, and the reverse lookup compares against those same captions.
 */
#include "app/ToolSection.h"

namespace {

constexpr std::array<ToolSection, 5> kAll = {ToolSection::sessions, ToolSection::tools,
                                             ToolSection::inputAudio, ToolSection::windows,
                                             ToolSection::system};
// Follows the order of the enum: inputAudio is 2 and entry 2 is "INPUT & AUDIO". Changing a
// caption also changes what toolSectionFromRawValue() accepts.
constexpr std::array<const char*, 5> kRaw = {"SESSIONS", "CAPTURE & TOOLS", "INPUT & AUDIO", "WINDOWS & MORE",
                                             "SYSTEM"};

} // namespace

const std::array<ToolSection, 5>& allToolSections() {
    return kAll;
}

QString rawValue(ToolSection section) {
    return QString::fromUtf8(kRaw[static_cast<size_t>(section)]);
}

std::optional<ToolSection> toolSectionFromRawValue(const QString& raw) {
    for (ToolSection section : kAll) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}
