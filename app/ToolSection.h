#pragma once

#include <QString>

#include <array>
#include <optional>

// The dashboard groups in display order; the raw value is the caption.
enum class ToolSection { sessions, tools, inputAudio, windows, system };

const std::array<ToolSection, 5>& allToolSections();
QString rawValue(ToolSection section);
std::optional<ToolSection> toolSectionFromRawValue(const QString& raw);
