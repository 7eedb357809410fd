#pragma once

#include <QString>

struct AVFormatContext;
struct AVStream;

// What makes a track more than its samples: language, title and marks, and the file's chapters and
// metadata, carried from a source into an output and checked in the output as written.
namespace TrackDetails {

// Copies the source's metadata and chapters into the output, before its header is written.
void copyFileDetails(const AVFormatContext* source, AVFormatContext* output);
// Copies a track's metadata and marks; the title also as the handler name, which is where the MPEG-4
// family keeps a track's name. `quickTime`: the language as QuickTime's table spells it.
void copyTrackDetails(const AVStream* source, AVStream* output, bool quickTime);
// What of the source track the written one lost, as a reason naming `container` and the source's
// track (1-based); empty when nothing was lost.
QString lostDetail(const AVStream* source, const AVStream* written, const QString& container);

} // namespace TrackDetails
