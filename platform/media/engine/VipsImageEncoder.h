#pragma once

#include "platform/media/MediaEngine.h"
#include "platform/media/engine/VipsWarnings.h"

// Shuts every libvips loader but those of the picture types the tools offer; once, after libvips started.
void shutOtherLoaders();
// Re-encodes a picture with libvips, which the caller has started. `warnings` gets libvips' warnings
// gathered meanwhile, and `ownWarnings` whether no other job's can be among them.
std::optional<MediaConverter::Failure> reencodeWithVips(const QString& source, const ImageRequest& request,
                                                        MediaEngine::Job& job, VipsWarnings& warnings,
                                                        bool& ownWarnings);
