#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// Sample media written with FFmpeg and libvips, for the media tests and the benchmark.
namespace MediaFixtures {

// A clip of a moving gradient in H.264 with an AAC tone; the container follows the extension
// (.mov, .mp4). True when written.
bool writeVideo(const QString& path, int width = 320, int height = 240, double seconds = 1.0, int fps = 25);
// A photo-like picture from libvips, `width` × `height` as stored, with this EXIF orientation, in the
// format the extension names (JPEG for .jpg, PNG for .png).
bool writeJpeg(const QString& path, int width, int height, int orientation = 1);
// A flat sRGB pure green, stored as Display P3 numbers with that profile embedded.
bool writeDisplayP3Jpeg(const QString& path);
// 16-bit PCM WAVE; 0 seconds gives a file that holds no frames.
bool writeWav(const QString& path, double seconds, int rate = 44100, int channels = 2);
// A PNG of a few hundred bytes whose header claims `width` × `height` pixels.
bool writePngHeaderBomb(const QString& path, int width, int height);
// A one-page PDF.
bool writePdf(const QString& path);
// Bytes that are no media of any kind.
bool writeCorrupt(const QString& path);
// The first half of `source`.
bool writeTruncated(const QString& source, const QString& path);

// An animation of `frames` frames of distinct colours, `width` × `height` each, shown `delayMs` apiece and
// played `loop` times (0: for ever), in the format the extension names (.gif, .webp); a .tif holds the
// frames as pages. `orientation` tags every page.
bool writeAnimation(const QString& path, int frames, int width, int height, int delayMs = 100, int loop = 0,
                    int orientation = 1);
// An animation of `frames` frames of FFmpeg's moving test pattern at 25 frames a second, made by the
// `ffmpeg` program, in the format the extension names (.gif, .webp).
bool writeTestPattern(const QString& path, int frames, int width, int height);
// A 16-bit RGB picture with a Display P3 profile embedded, in the format the extension names (.png, .tif).
bool writeDeepPicture(const QString& path, int width, int height);
// An animated PNG of `frames` frames, made by the `ffmpeg` program.
bool writeAnimatedPng(const QString& path, int frames);
// Makes a folder refuse new files, root's processes included (an immutable folder for root), and
// undoes it; true when done.
bool lockFolder(const QString& folder);
bool unlockFolder(const QString& folder);
// Makes a file refuse every change, root's processes included (chattr +i), and undoes it.
bool setImmutable(const QString& path, bool immutable);
// One picture of a TIFF file written by hand: uncompressed, in one strip, of a pattern of its own.
struct TiffPicture {
    int width = 0;
    int height = 0;
    int samples = 3;         // 3: RGB; 1: a sensor's colour mosaic
    int bits = 8;            // 8 or 16
    quint32 subfileType = 0; // 1: a reduced copy (a preview, a thumbnail)
    std::vector<TiffPicture> subIfds;
};
// A TIFF file laid out as a camera or a scanner writes it: its pages in the chain of directories, each
// with its sub-directories; the first page may carry a maker and a DNG version, and the header a Canon
// raw's signature.
struct TiffLayout {
    std::vector<TiffPicture> pages;
    QByteArray make; // none when empty
    bool dngVersion = false;
    bool canonSignature = false;
};
bool writeTiff(const QString& path, const TiffLayout& layout);
// A file's bytes, empty when it cannot be read.
QByteArray contents(const QString& path);
// What `vipsheader` reports of a picture: its page count, a page's size, and an animation's timing.
struct PictureHeader {
    QString loader;
    int pages = 1;
    int width = 0;
    int pageHeight = 0;
    QList<int> delays;
    int loop = -1;  // -1: none
    QString format; // of a sample: "uchar", "ushort", ...
    bool icc = false;
};
std::optional<PictureHeader> vipsHeader(const QString& path);

// A one-second movie made by the `ffmpeg` program: video, an English audio track and a French one
// titled "Commentary" (marked as commentary when `commentary`), an English subtitle track of two cues in
// `subtitleCodec` ("mov_text", "srt", "ass", "webvtt"), two chapters and a title and comment of its own.
// The extension names the container (.mp4, .mov, .mkv, .webm; WebM gets VP8 and Opus).
bool writeMultiTrackMovie(const QString& path, const QString& subtitleCodec, bool commentary = true);
// A phone's movie as an iPhone writes it: 10-bit HEVC in HLG over BT.2020 with camera grain at a
// phone's bit rate, AAC sound, in QuickTime with where and when it was taken (phoneMovieTags) among
// QuickTime's keys.
bool writePhoneMovie(const QString& path, int width = 1920, int height = 1080, double seconds = 1.0);
// The tags writePhoneMovie gives a movie, by key.
QMap<QString, QString> phoneMovieTags();
// Track `track` of an album (albumTags with its title and number) with a JPEG cover described "Front
// cover"; FLAC or MP3 (256 kbit/s) by the extension. `loud`: seconds of pink noise, which FLAC keeps
// large; otherwise a quiet tone, which it packs smaller than any lossy coding.
bool writeAlbumTrack(const QString& path, int track, bool loud = true, double seconds = 8.0);
QMap<QString, QString> albumTags(int track);
// A one-second 64 × 48 movie with sound and these tags of its own, in the container the extension names.
bool writeTaggedMovie(const QString& path, const QMap<QString, QString>& tags);
// What `exiftool -n -G1` reads of a file, by "Group:Tag"; empty when unreadable.
QJsonObject exiftool(const QString& path);
// What `ffprobe` reports of a media file as JSON (streams with their packet counts, chapters, format);
// empty when unreadable.
QJsonObject ffprobe(const QString& path);
// What of a movie by writeMultiTrackMovie the file at `path` lacks (by ffprobe): its tracks, their
// languages, title, commentary mark and cues, its chapters and its title. Empty when it holds them all.
QString missingFromMultiTrackMovie(const QString& path, bool commentary = true);

// What a written image holds, read back with libvips.
struct ImageInfo {
    QString loader; // "jpegload", "pngload", ...
    int width = 0;
    int height = 0;
    int orientation = 0; // 0: no tag
    bool exif = false;
    bool icc = false;
    int bands = 0;
};
std::optional<ImageInfo> inspectImage(const QString& path);
// The first bands of the pixel at x, y (0…255).
std::array<int, 3> pixelAt(const QString& path, int x, int y);

// What a written media file holds, read back with FFmpeg; packets and decoded frames are counted.
struct StreamInfo {
    QString type; // "video", "audio"
    QString codec;
    QString tag; // the four-character tag, "hvc1", ... ("" when none)
    int width = 0;
    int height = 0;
    QString sampleFormat; // "flt", "fltp", ...
    int sampleRate = 0;
    int channels = 0;
    int packets = 0;
    qint64 samples = 0; // audio: decoded samples per channel
};
struct MediaInfo {
    QString format; // the demuxer's names, "mov,mp4,m4a,3gp,3g2,mj2", "wav", ...
    QList<StreamInfo> streams;
};
std::optional<MediaInfo> inspectMedia(const QString& path);

} // namespace MediaFixtures
