#pragma once

#include "platform/media/MediaEngine.h"

#include <QList>
#include <QString>

#include <optional>

namespace MediaConverter {

// The five levels of a video re-export, in the order the compress page offers them.
enum class VideoQuality { lossless, maximum, high, medium, small };

const QList<VideoQuality>& allVideoQualities();
// The stored text: "Lossless", "Maximum", "High", "Medium", "Small".
QString rawValue(VideoQuality quality);
// Exact and case-sensitive; anything else is none.
std::optional<VideoQuality> parseVideoQuality(const QString& raw);
// The presets tried in order, the container and the output's extension.
QList<ExportPreset> presets(VideoQuality quality);
Container container(VideoQuality quality);
QString extension(VideoQuality quality);
// The compress page's line under the choice.
QString label(VideoQuality quality);

} // namespace MediaConverter
