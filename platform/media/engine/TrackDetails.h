#pragma once

#include <QString>

struct AVFormatContext;
struct AVStream;

// What makes a track more than its samples: language, title and marks, and the file's chapters and
// metadata, carried from a source into an output and checked in the output as written.
namespace TrackDetails {

// Copies the source's metadata and chapters into the output, before its header is written. Keys of
// the reverse-DNS kind (a phone's "com.apple.quicktime.location.ISO6709") go into QuickTime's key
// list, where a MOV or MP4 holds them.
void copyFileDetails(const AVFormatContext* source, AVFormatContext* output);
// Copies a track's metadata and marks; the title also as the handler name, which is where the MPEG-4
// family keeps a track's name. `quickTime`: the language as QuickTime's table spells it.
void copyTrackDetails(const AVStream* source, AVStream* output, bool quickTime);
// What of the source track the written one lost, as a reason naming `container` and the source's
// track (1-based); empty when nothing was lost.
QString lostDetail(const AVStream* source, const AVStream* written, const QString& container);
// The first of the source file's tags (where and when it was taken, its title, ...) that the written
// file lacks or holds otherwise, as a reason naming `container`; empty when it holds them all. What
// the muxer writes of its own (brands, encoder) is not compared.
QString lostFileDetail(const AVFormatContext* source, const AVFormatContext* written,
                       const QString& container);

} // namespace TrackDetails
