/*
 * Maps each quality level to what an export needs: its stored text, its presets in order of
 * preference, the container and extension, and the line shown to the user. The switches have no
 * default and end in an empty value, which a number outside the enum would reach. A new level
 * needs a case in each switch and an entry in the list that parsing walks.
 */
#include "platform/media/VideoQuality.h"

namespace MediaConverter {

const QList<VideoQuality>& allVideoQualities() {
    static const QList<VideoQuality> all{VideoQuality::lossless, VideoQuality::maximum, VideoQuality::high,
                                         VideoQuality::medium, VideoQuality::small};
    return all;
}

QString rawValue(VideoQuality quality) {
    switch (quality) {
    case VideoQuality::lossless:
        return QStringLiteral("Lossless");
    case VideoQuality::maximum:
        return QStringLiteral("Maximum");
    case VideoQuality::high:
        return QStringLiteral("High");
    case VideoQuality::medium:
        return QStringLiteral("Medium");
    case VideoQuality::small:
        return QStringLiteral("Small");
    }
    return {};
}

std::optional<VideoQuality> parseVideoQuality(const QString& raw) {
    // Parsing compares with rawValue itself, so both directions share one table of text; "high" in
    // lower case gives nullopt.
    for (VideoQuality quality : allVideoQualities())
        if (rawValue(quality) == raw)
            return quality;
    return std::nullopt;
}

QList<ExportPreset> presets(VideoQuality quality) {
    switch (quality) {
    case VideoQuality::lossless:
        return {ExportPreset::passthrough};
    case VideoQuality::maximum:
        return {ExportPreset::hevcHighestQuality, ExportPreset::highestQuality};
    case VideoQuality::high:
        // The boxed presets come first; if neither can start, this level falls back to HEVC at the
        // source's size.
        return {ExportPreset::hevc1920x1080, ExportPreset::size1920x1080, ExportPreset::hevcHighestQuality};
    case VideoQuality::medium:
        return {ExportPreset::size1280x720, ExportPreset::size960x540};
    case VideoQuality::small:
        return {ExportPreset::size960x540, ExportPreset::size640x480, ExportPreset::size1280x720};
    }
    return {};
}

Container container(VideoQuality quality) {
    // This test and the one in extension must agree, or a file would be named for a container it
    // is not in.
    return quality == VideoQuality::lossless ? Container::mov : Container::mp4;
}

QString extension(VideoQuality quality) {
    return quality == VideoQuality::lossless ? QStringLiteral("mov") : QStringLiteral("mp4");
}

QString label(VideoQuality quality) {
    switch (quality) {
    case VideoQuality::lossless:
        return QStringLiteral("No re-encode · size ~unchanged");
    case VideoQuality::maximum:
        return QStringLiteral("HEVC · visually lossless");
    case VideoQuality::high:
        return QStringLiteral("HEVC · up to 1080p");
    case VideoQuality::medium:
        return QStringLiteral("HEVC · up to 720p");
    case VideoQuality::small:
        return QStringLiteral("Smallest · up to 540p");
    }
    return {};
}

} // namespace MediaConverter
