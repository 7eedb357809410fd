#pragma once

#include "platform/media/MediaEngine.h"

// Re-encodes a picture with libvips, which the caller has started.
std::optional<MediaConverter::Failure> reencodeWithVips(const QString& source, const ImageRequest& request,
                                                        MediaEngine::Job& job);
