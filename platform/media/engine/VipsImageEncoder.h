#pragma once

#include "platform/media/MediaEngine.h"

// Re-encodes the first image of a file with libvips, which the caller has started.
std::optional<MediaConverter::Failure> reencodeWithVips(const QString& source, const ImageRequest& request,
                                                        MediaEngine::Job& job);
