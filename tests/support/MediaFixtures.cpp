/*
 * Writes media files for tests and reads files back as plain values to compare. The writers take
 * three routes: the FFmpeg and libvips libraries in process, bytes put together by hand for WAV,
 * PNG, PDF and TIFF, and the ffmpeg program started through run(). The readers use the same
 * libraries or parse what vipsheader, exiftool and ffprobe print. A writer reports failure as
 * false and may leave a partial file behind. Functions that use libvips call VIPS_INIT first,
 * which may be repeated, so they need no set order.
 */
#include "support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <vips/vips.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace MediaFixtures {

namespace {

constexpr int kSampleRate = 48000;
constexpr double kToneHz = 440.0;

// Owns the codec context, which the destructor frees even when openEncoder() stopped halfway. The
// stream belongs to the output context and goes away with it, so it is not freed here.
struct Encoder {
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

// Size, format and time base have to be set before the codec opens, so setUp runs between
// allocation and avcodec_open2. The stream's parameters are copied after the opening, because the
// encoder fills in its header data at that point.
bool openEncoder(Encoder& encoder, AVFormatContext* output, const char* name,
                 const std::function<void(AVCodecContext*)>& setUp) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    encoder.context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!encoder.context)
        return false;
    setUp(encoder.context);
    // Containers such as MP4 store the codec's headers once, in the file's header. The flag has to
    // be set before the codec opens, or the encoder repeats them in its packets instead.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder.context, codec, nullptr) < 0)
        return false;
    encoder.stream = avformat_new_stream(output, nullptr);
    if (!encoder.stream || avcodec_parameters_from_context(encoder.stream->codecpar, encoder.context) < 0)
        return false;
    // This is a wish, not a promise: avformat_write_header may pick another time base for the
    // stream, which is why send() rescales the packets.
    encoder.stream->time_base = encoder.context->time_base;
    return true;
}

// Hands one frame to the encoder, or null to flush it, and writes the packets that come out.
// Encoders hold frames back, so one call may write no packet or several. The loop ends well in two
// ways: EAGAIN, when the encoder wants more input, and EOF, when a flush is complete.
bool send(Encoder& encoder, AVFormatContext* output, AVFrame* frame) {
    if (avcodec_send_frame(encoder.context, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    int code = 0;
    while ((code = avcodec_receive_packet(encoder.context, packet)) >= 0) {
        // Packets carry the encoder's time base and the muxer expects the stream's. With 1/25 in
        // the encoder and 1/12800 in the stream, a time of 3 becomes 3 × 512 = 1536.
        av_packet_rescale_ts(packet, encoder.context->time_base, encoder.stream->time_base);
        packet->stream_index = encoder.stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the same one can
        // receive the next output. The code -1 set on failure is neither EAGAIN nor EOF, so the
        // function then returns false.
        if (av_interleaved_write_frame(output, packet) < 0) {
            code = -1;
            break;
        }
    }
    av_packet_free(&packet);
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF;
}

// Fills a 4:2:0 picture, with one brightness byte per pixel and one byte of each colour plane per
// 2 × 2 block. The diagonal ramp moves by 4 with each frame: the pixel at (10, 5) is 15 in frame 0
// and 19 in frame 1. Rows are found through linesize, which may be larger than the width because
// of padding.
void paint(AVFrame* frame, int index) {
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = uint8_t((x + y + index * 4) & 0xFF);
    for (int y = 0; y < frame->height / 2; ++y)
        for (int x = 0; x < frame->width / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = uint8_t((128 + x + index) & 0xFF);
            frame->data[2][y * frame->linesize[2] + x] = uint8_t((64 + y) & 0xFF);
        }
}

// `first` is the position of the frame's first sample in the whole track, so the sine runs on
// without a jump between frames. The samples are written as floats with one plane per channel,
// which matches the FLTP format that writeVideo() asks for; another format would need another
// loop.
void tone(AVFrame* frame, int64_t first) {
    for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
        auto* samples = reinterpret_cast<float*>(frame->data[c]);
        for (int i = 0; i < frame->nb_samples; ++i)
            samples[i] =
                float(0.2 * std::sin(2 * std::numbers::pi * kToneHz * double(first + i) / kSampleRate));
    }
}

// Sends pictures and sound in turn, so that the muxer never has to hold back much of one stream
// while it waits for the other. Both encoders must be open and the file's header written before
// this is called.
bool writeStreams(AVFormatContext* output, Encoder& video, Encoder& audio, int frames, int fps) {
    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = video.context->width;
    picture->height = video.context->height;
    sound->format = audio.context->sample_fmt;
    // The AAC encoder sets its frame size when it opens, and it expects frames of that many
    // samples.
    sound->nb_samples = audio.context->frame_size;
    sound->sample_rate = kSampleRate;
    av_channel_layout_copy(&sound->ch_layout, &audio.context->ch_layout);
    bool ok = av_frame_get_buffer(picture, 0) >= 0 && av_frame_get_buffer(sound, 0) >= 0;
    int64_t samples = 0;
    // 50 frames at 25 per second make 50 × 48000 / 25 = 96000 samples, two seconds.
    const int64_t totalSamples = int64_t(frames) * kSampleRate / fps;
    for (int i = 0; ok && i < frames; ++i) {
        // The encoder may still refer to the buffer of the last frame. This gives the frame a
        // buffer of its own in that case, so painting does not change a picture that is still to
        // be encoded.
        ok = av_frame_make_writable(picture) >= 0;
        paint(picture, i);
        picture->pts = i;
        ok = ok && send(video, output, picture);
        // After picture i the sound catches up with that picture's end. At 25 frames per second
        // and 1024 samples a frame, the first limit is 1920, so sound goes out at 0 and 1024 and
        // stops at 2048. Sound frames are sent whole, so the track may run past totalSamples by
        // less than one frame.
        while (ok && samples < std::min(totalSamples, int64_t(i + 1) * kSampleRate / fps)) {
            ok = av_frame_make_writable(sound) >= 0;
            tone(sound, samples);
            sound->pts = samples;
            samples += sound->nb_samples;
            ok = ok && send(audio, output, sound);
        }
    }
    // Null frames flush both encoders; without them, the pictures and sound still held inside
    // would not reach the file.
    ok = ok && send(video, output, nullptr) && send(audio, output, nullptr);
    av_frame_free(&picture);
    av_frame_free(&sound);
    return ok;
}

} // namespace

// Opens the encoders first, then the file, and then writes header, packets and trailer in that
// order. A failed step skips the later ones but still reaches the release of the file and the
// context at the end. Width and height have to be even, since libx264 refuses odd sizes with 4:2:0
// colour.
bool writeVideo(const QString& path, int width, int height, double seconds, int fps) {
    av_log_set_level(AV_LOG_ERROR);
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, nullptr, name.constData()) < 0)
        return false;
    Encoder video;
    Encoder audio;
    bool ok = openEncoder(video, output, "libx264",
                          [&](AVCodecContext* c) {
                              c->width = width;
                              c->height = height;
                              c->pix_fmt = AV_PIX_FMT_YUV420P;
                              c->time_base = {1, fps};
                              c->framerate = {fps, 1};
                              // Puts a keyframe at least once a second.
                              c->gop_size = fps;
                              av_opt_set(c->priv_data, "preset", "veryfast", 0);
                          }) &&
              openEncoder(audio, output, "aac", [](AVCodecContext* c) {
                  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
                  c->sample_rate = kSampleRate;
                  av_channel_layout_default(&c->ch_layout, 2);
                  c->bit_rate = 128000;
                  c->time_base = {1, kSampleRate};
              });
    ok = ok && avio_open(&output->pb, name.constData(), AVIO_FLAG_WRITE) >= 0;
    // The index first, so a truncated copy still opens and ends in the middle of its packets.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    ok = ok && avformat_write_header(output, &options) >= 0;
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // whether or not the header was written.
    av_dict_free(&options);
    // The length is rounded to whole frames: 1.5 seconds at 25 per second is 37.5 and gives 38.
    ok = ok && writeStreams(output, video, audio, int(std::lround(seconds * fps)), fps);
    ok = ok && av_write_trailer(output) >= 0;
    // pb is null when the file was never opened. It is closed here, after the trailer, because
    // avformat_free_context does not close it.
    if (output->pb)
        avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

// Red grows with x, green with y, and blue is 255 minus red. Each libvips call mostly adds a step
// to a pipeline; the pixels are computed when the file is written. The orientation is stored as a
// tag, and the pixels are not turned to match it.
bool writeJpeg(const QString& path, int width, int height, int orientation) {
    if (VIPS_INIT("quinble-fixtures") != 0)
        return false;
    // A smooth pattern with some grain, like a photograph rather than flat colour.
    VipsImage* x = nullptr;
    VipsImage* bands = nullptr;
    VipsImage* noise = nullptr;
    VipsImage* sum = nullptr;
    VipsImage* image = nullptr;
    bool ok = vips_xyz(&x, width, height, nullptr) == 0;
    // Maps coordinates to 0–255: for a width of 640 the factor is about 0.398, and the last
    // column, 639, becomes about 254.6. max() avoids a division by zero.
    double scale[] = {255.0 / std::max(width, 1), 255.0 / std::max(height, 1)};
    double offset[] = {0, 0};
    VipsImage* scaled = nullptr;
    ok = ok && vips_linear(x, &scaled, scale, offset, 2, nullptr) == 0;
    VipsImage* parts[3] = {};
    ok = ok && vips_extract_band(scaled, &parts[0], 0, nullptr) == 0 &&
         vips_extract_band(scaled, &parts[1], 1, nullptr) == 0 &&
         vips_linear1(parts[0], &parts[2], -1.0, 255.0, nullptr) == 0;
    ok = ok && vips_bandjoin(parts, &bands, 3, nullptr) == 0;
    ok = ok && vips_gaussnoise(&noise, width, height, "sigma", 8.0, "mean", 0.0, nullptr) == 0;
    // The noise has one band, which libvips adds to all three, so the grain is grey. Sums can fall
    // below 0 or rise above 255, and the cast to uchar that follows clips them.
    ok = ok && vips_add(bands, noise, &sum, nullptr) == 0;
    ok = ok && vips_cast_uchar(sum, &image, nullptr) == 0;
    if (ok) {
        vips_image_set_int(image, VIPS_META_ORIENTATION, orientation);
        ok = vips_image_write_to_file(image, QFile::encodeName(path).constData(), nullptr) == 0;
    }
    // The pointers start as null and steps after a failure do not run, so this releases what was
    // made, on success and on failure alike.
    for (VipsImage* object : {x, scaled, parts[0], parts[1], parts[2], bands, noise, sum, image})
        if (object)
            g_object_unref(object);
    return ok;
}

// Makes a plain green picture and converts it to Display P3. The stored numbers are then no longer
// 0, 255, 0, so a reader that ignores the profile sees another colour than one that applies it.
bool writeDisplayP3Jpeg(const QString& path) {
    if (VIPS_INIT("quinble-fixtures") != 0)
        return false;
    VipsImage* black = nullptr;
    VipsImage* green = nullptr;
    VipsImage* srgb = nullptr;
    VipsImage* p3 = nullptr;
    double scale[] = {1, 1, 1};
    double offset[] = {0, 255, 0};
    // Black times 1 plus (0, 255, 0) gives the green. vips_copy changes just the tag that says
    // what the numbers mean, which the colour transform goes by. "srgb" and "p3" name profiles
    // that libvips has built in.
    bool ok = vips_black(&black, 64, 64, "bands", 3, nullptr) == 0 &&
              vips_linear(black, &green, scale, offset, 3, nullptr) == 0 &&
              vips_copy(green, &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) == 0 &&
              vips_icc_transform(srgb, &p3, "p3", "input_profile", "srgb", nullptr) == 0;
    ok = ok && vips_image_write_to_file(p3, QFile::encodeName(path).constData(), nullptr) == 0;
    for (VipsImage* object : {black, green, srgb, p3})
        if (object)
            g_object_unref(object);
    return ok;
}

// Writes a 44-byte header and 16-bit PCM samples. One second of stereo at 8000 Hz is 8000 × 2 × 2
// = 32000 bytes of sound, so the file has 32044.
bool writeWav(const QString& path, double seconds, int rate, int channels) {
    const int frames = int(std::lround(seconds * rate));
    const int bytes = frames * channels * 2;
    QByteArray data(44 + bytes, '\0');
    auto* header = reinterpret_cast<uchar*>(data.data());
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own eight bytes: 36 for the rest of the header plus the sound,
    // 32036 in the example above.
    qToLittleEndian<quint32>(quint32(36 + bytes), header + 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The format block is 16 bytes long, and the 1 after it means plain PCM. The bytes per second
    // and the bytes per frame further down both follow from two bytes a sample, so another sample
    // size has to change them together.
    qToLittleEndian<quint32>(16, header + 16);
    qToLittleEndian<quint16>(1, header + 20);
    qToLittleEndian<quint16>(quint16(channels), header + 22);
    qToLittleEndian<quint32>(quint32(rate), header + 24);
    qToLittleEndian<quint32>(quint32(rate * channels * 2), header + 28);
    qToLittleEndian<quint16>(quint16(channels * 2), header + 32);
    qToLittleEndian<quint16>(16, header + 34);
    std::memcpy(header + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(bytes), header + 40);
    // Channels are interleaved and carry the same wave: in stereo, frame 3 of channel 1 is sample
    // 7, at byte 44 + 14 = 58. The peak of 8000 stays well below the 16-bit limit of 32767.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * std::numbers::pi * kToneHz * i / rate)),
                                    header + 44 + (i * channels + c) * 2);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The bytes come from a fixed formula, beginning 0, 138, 25, so the file is the same on every run.
bool writeCorrupt(const QString& path) {
    QFile file(path);
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 7919) % 251));
    return file.open(QIODevice::WriteOnly) && file.write(junk) == junk.size();
}

namespace {

// The checksum PNG uses, worked out bit by bit. `0u - (crc & 1u)` is all ones when the lowest bit
// is set and zero otherwise, so the polynomial is mixed in just when a one is shifted out.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the high byte first: 640 becomes 00 00 02 80.
QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The length counts the data alone, while the checksum covers type and data. An empty IEND chunk
// is thus four zero bytes, "IEND" and AE 42 60 82.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

// The header claims width × height pixels while the data holds four rows, so the file stays small
// however large a picture it announces. With a height above 4, a decoder runs out of data before
// the picture is full.
bool writePngHeaderBomb(const QString& path, int width, int height) {
    // 8-bit RGB; the data holds a few blank rows, compressed.
    const QByteArray header =
        bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x08\x02\0\0\0", 5);
    // A row is one filter byte and three bytes per pixel, 4 × 301 = 1204 zero bytes in total for a
    // width of 100. qCompress puts a four-byte length before the zlib stream, which PNG does not
    // have, so mid(4) drops it.
    const QByteArray rows = qCompress(QByteArray(4 * (1 + 3 * qsizetype(width)), '\0')).mid(4);
    return writeBytes(path, QByteArray("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) +
                                pngChunk("IDAT", rows) + pngChunk("IEND", {}));
}

// Writes a single page of 200 × 100 points with a blue rectangle on it. Objects are numbered by
// their place in the list, and references such as "2 0 R" rely on that order.
bool writePdf(const QString& path) {
    // The /Length of 26 is the byte count of the drawing line without its newline, so a change to
    // that line has to change the number too.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length 26 >>\nstream\n0 0 1 rg 20 20 160 60 re f\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is added, as the table below must point to its
        // first byte. The opening line has 9 bytes, so object 1 is listed as 0000000009.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has one entry more than there are objects, since entry 0 is reserved as the head
    // of the free list. Entries are exactly 20 bytes long, which is why the space before the
    // newline has to stay.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return writeBytes(path, pdf);
}

// Keeps the first half, rounded down: 1001 bytes leave 500. The two paths must differ, because
// opening the target empties it before the source is read.
bool writeTruncated(const QString& source, const QString& path) {
    QFile in(source);
    QFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = in.readAll();
    return out.write(data.left(data.size() / 2)) == data.size() / 2;
}

// libvips holds an animation as one tall picture with the frames below each other, and the page
// height tells the writer where to cut it. Three frames of height 40 make a strip of 120. The
// path's suffix picks the format.
bool writeAnimation(const QString& path, int frames, int width, int height, int delayMs, int loop,
                    int orientation) {
    if (VIPS_INIT("quinble-fixtures") != 0 || frames < 1)
        return false;
    std::vector<VipsImage*> objects;
    std::vector<VipsImage*> pages;
    bool ok = true;
    for (int i = 0; ok && i < frames; ++i) {
        // A colour per frame over a gradient, so no two frames are alike.
        VipsImage* x = nullptr;
        VipsImage* band = nullptr;
        VipsImage* page = nullptr;
        double scale[] = {1, 0, 0};
        // Red is the column plus the first offset, clipped at 255; green and blue are flat. Frame
        // 0 starts from (0, 255, 0), frame 1 from (50, 215, 90) and frame 2 from (100, 175, 180).
        double offset[] = {double((i * 50) % 256), double(255 - (i * 40) % 256), double((i * 90) % 256)};
        ok = vips_xyz(&x, width, height, nullptr) == 0 && vips_extract_band(x, &band, 0, nullptr) == 0 &&
             vips_linear(band, &page, scale, offset, 3, "uchar", TRUE, nullptr) == 0;
        // Both go on the list even after a failed step, so the release at the end covers them.
        for (VipsImage* object : {x, band})
            if (object)
                objects.push_back(object);
        if (page) {
            objects.push_back(page);
            pages.push_back(page);
        }
    }
    VipsImage* strip = nullptr;
    VipsImage* tagged = nullptr;
    // "across" set to 1 means one column, which stacks the frames downwards.
    ok = ok && vips_arrayjoin(pages.data(), &strip, int(pages.size()), "across", 1, nullptr) == 0 &&
         vips_copy(strip, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) == 0;
    if (ok) {
        vips_image_set_int(tagged, VIPS_META_PAGE_HEIGHT, height);
        std::vector<int> delays(size_t(frames), delayMs);
        // A .tif gets neither delays nor a loop count and is just a file of several pages.
        // Elsewhere the delay list has one entry per frame.
        if (!path.endsWith(QLatin1String(".tif"))) {
            vips_image_set_array_int(tagged, "delay", delays.data(), frames);
            vips_image_set_int(tagged, "loop", loop);
        }
        // 1 is the upright orientation, for which no tag is written.
        if (orientation != 1)
            vips_image_set_int(tagged, VIPS_META_ORIENTATION, orientation);
        ok = vips_image_write_to_file(tagged, QFile::encodeName(path).constData(), nullptr) == 0;
    }
    for (VipsImage* object : objects)
        g_object_unref(object);
    for (VipsImage* object : {strip, tagged})
        if (object)
            g_object_unref(object);
    return ok;
}

namespace {

// What a program printed, or nothing when it failed. The wait is a guard against a hang only: a busy
// machine stretches an encode far beyond its quiet time.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Standard error is kept apart so that a tool's warnings do not end up in the JSON or header
    // lines that the callers parse. The wait below also fails when the program can't be started,
    // so a tool that isn't installed gives nothing.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace

std::optional<PictureHeader> vipsHeader(const QString& path) {
    // vipsheader opens a single page by default, so its height is that of one page and not of a
    // whole animation.
    const std::optional<QByteArray> printed = run(QStringLiteral("vipsheader"), {QStringLiteral("-a"), path});
    if (!printed)
        return std::nullopt;
    PictureHeader header;
    for (const QByteArray& line : printed->split('\n')) {
        // The first ": " separates key and value, so "delay: 100 50" becomes the key "delay" and
        // the list 100, 50. Other keys are passed over, and a field that was not printed keeps the
        // default of PictureHeader.
        const qsizetype colon = line.indexOf(": ");
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon);
        const QString value = QString::fromUtf8(line.mid(colon + 2)).trimmed();
        if (key == "vips-loader")
            header.loader = value;
        else if (key == "n-pages")
            header.pages = value.toInt();
        else if (key == "width")
            header.width = value.toInt();
        else if (key == "height")
            header.pageHeight = value.toInt();
        else if (key == "loop")
            header.loop = value.toInt();
        else if (key == "format")
            header.format = value;
        else if (key == "icc-profile-data")
            header.icc = true;
        else if (key == "delay")
            for (const QString& delay : value.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                header.delays.append(delay.toInt());
    }
    return header;
}

// Makes creating, renaming and deleting entries in the folder fail. Permission bits do not stop
// root, so root sets the immutable attribute instead, which fails on file systems that lack it.
// unlockFolder() has to follow, or the folder's contents can't be removed afterwards.
bool lockFolder(const QString& folder) {
    if (::geteuid() == 0)
        return run(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}).has_value();
    return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

// Has to run as the same user as lockFolder(), since the user decides which of the two locks is
// undone. Without root it sets the owner's rights and takes away those of group and others.
bool unlockFolder(const QString& folder) {
    if (::geteuid() == 0)
        return run(QStringLiteral("chattr"), {QStringLiteral("-i"), folder}).has_value();
    return QFile::setPermissions(folder,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// An immutable file can't be changed, renamed or deleted, even by root, so it has to be reset
// before its folder is removed. Setting the attribute takes privileges and a file system that
// knows it; otherwise the result is false.
bool setImmutable(const QString& path, bool immutable) {
    return run(QStringLiteral("chattr"), {immutable ? QStringLiteral("+i") : QStringLiteral("-i"), path})
        .has_value();
}

namespace {

// Little-endian TIFF, written front to back: data first, then the directory that points to it.
class TiffWriter {
public:
    // Bytes 4 to 7 hold the first directory's offset. With the Canon signature, bytes 8 to 11
    // follow it and 12 to 15 hold a second offset. Both offsets are zero until writeTiff() patches
    // them.
    explicit TiffWriter(bool canonSignature) {
        m_bytes = QByteArray("II*\0", 4);
        number(0, 4); // the first directory, patched
        if (canonSignature) {
            m_bytes += QByteArray("CR\x02\0", 4);
            number(0, 4);
        }
    }
    // The low byte goes first: number(0x0102, 4) appends 02 01 00 00.
    void number(quint64 value, int size) {
        for (int i = 0; i < size; ++i)
            m_bytes += char((value >> (8 * i)) & 0xff);
    }
    // Overwrites four bytes that number() has put there as a placeholder; it does not make the
    // buffer longer.
    void patch(qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = char((value >> (8 * i)) & 0xff);
    }
    // TIFF wants its offsets even, so an odd length is padded first: 61 becomes 62. The result is
    // the place of whatever is appended next, so call it right before the append.
    quint32 here() {
        if (m_bytes.size() % 2)
            m_bytes += '\0';
        return quint32(m_bytes.size());
    }
    // The picture's data, its sub-directories and its directory; where the directory's next offset lies.
    std::pair<quint32, qsizetype> write(const TiffPicture& picture, const TiffLayout* first) {
        // Sub-directories are written first because the parent's entry needs their offsets. They
        // are given no layout, so the make and the DNG version do not appear in them, and their
        // own next offset stays 0.
        std::vector<quint32> subs;
        for (const TiffPicture& sub : picture.subIfds)
            subs.push_back(write(sub, nullptr).first);
        const quint32 data = here();
        // Samples are counted in whole bytes, so bits should be a multiple of 8. A picture of 64 ×
        // 48 with three 8-bit samples takes 9216 bytes. The cast comes first so that the product
        // is not computed in int.
        const qsizetype bytes =
            qsizetype(picture.width) * picture.height * picture.samples * (picture.bits / 8);
        const qsizetype start = m_bytes.size();
        m_bytes.resize(start + bytes);
        for (qsizetype i = 0; i < bytes; ++i)
            m_bytes[start + i] = char((i * 7 + i / (picture.width * picture.samples) * 3) & 0xff);
        // An entry has room for four bytes of value, and longer values lie elsewhere with their
        // offset in the entry. Three 2-byte sample depths take six bytes, so they are stored here
        // and pointed to.
        const quint32 bitsAt = here();
        for (int i = 0; i < picture.samples; ++i)
            number(quint64(picture.bits), 2);
        quint32 makeAt = 0;
        if (first && !first->make.isEmpty()) {
            makeAt = here();
            m_bytes += first->make + '\0';
        }
        const quint32 subsAt = here();
        for (quint32 sub : subs)
            number(sub, 4);
        struct Entry {
            quint16 tag, type;
            quint32 count, value;
        };
        // TIFF requires the entries in ascending order of tag, so the optional ones below are
        // pushed at their place in between. Three samples are marked as RGB, other counts as the
        // colour filter array of a raw sensor. Short values can be written as four bytes because
        // the low bytes come first.
        std::vector<Entry> entries = {
            {254, 4, 1, picture.subfileType},
            {256, 4, 1, quint32(picture.width)},
            {257, 4, 1, quint32(picture.height)},
            {258, 3, quint32(picture.samples), picture.samples > 2 ? bitsAt : quint32(picture.bits)},
            {259, 3, 1, 1},
            {262, 3, 1, picture.samples == 3 ? 2u : 32803u},
        };
        // The count includes the closing zero byte: "Canon" gives 6.
        if (makeAt)
            entries.push_back({271, 2, quint32(first->make.size() + 1), makeAt});
        entries.push_back({273, 4, 1, data});
        entries.push_back({277, 3, 1, quint32(picture.samples)});
        entries.push_back({278, 4, 1, quint32(picture.height)});
        entries.push_back({279, 4, 1, quint32(bytes)});
        entries.push_back({284, 3, 1, 1});
        // One offset fits into the entry itself, while several are reached through the list stored
        // at subsAt.
        if (!subs.empty())
            entries.push_back({330, 4, quint32(subs.size()), subs.size() == 1 ? subs[0] : subsAt});
        if (first && first->dngVersion)
            entries.push_back({50706, 1, 4, 0x00000401}); // 1.4.0.0
        const quint32 directory = here();
        number(entries.size(), 2);
        for (const Entry& entry : entries) {
            number(entry.tag, 2);
            number(entry.type, 2);
            number(entry.count, 4);
            number(entry.value, 4);
        }
        // The place of the link to the next directory is returned, so that the caller can fill it
        // in once that directory exists. Left at 0, it ends the chain.
        const qsizetype next = m_bytes.size();
        number(0, 4);
        return {directory, next};
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace

// `link` is the place that must receive the next directory's offset: byte 4 of the header for the
// first page, then the end of the directory just written. The last one stays 0. The layout goes to
// the first page alone, which therefore carries the make and the DNG version.
bool writeTiff(const QString& path, const TiffLayout& layout) {
    TiffWriter writer(layout.canonSignature);
    qsizetype link = 4;
    for (size_t page = 0; page < layout.pages.size(); ++page) {
        const auto [directory, next] = writer.write(layout.pages[page], page == 0 ? &layout : nullptr);
        writer.patch(link, directory);
        // A Canon raw's header points to its last directory, the sensor's.
        if (layout.canonSignature && page + 1 == layout.pages.size())
            writer.patch(12, directory);
        link = next;
    }
    return writeBytes(path, writer.bytes());
}

// An unreadable file and an empty one both give an empty array.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the given number of frames at 25 per second, in the format that the suffix picks. For
// .webp the animating encoder is named outright, and the loop count of 0 makes the picture repeat
// for ever.
bool writeTestPattern(const QString& path, int frames, int width, int height) {
    QStringList arguments{"-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          QStringLiteral("testsrc=size=%1x%2:rate=25").arg(width).arg(height),
                          "-frames:v",
                          QString::number(frames)};
    if (path.endsWith(QLatin1String(".webp")))
        arguments << "-c:v"
                  << "libwebp_anim"
                  << "-loop"
                  << "0";
    return run(QStringLiteral("ffmpeg"), arguments << path).has_value();
}

bool writeDeepPicture(const QString& path, int width, int height) {
    if (VIPS_INIT("quinble-fixtures") != 0)
        return false;
    // A gradient over the full 16-bit range, so that 8 bits would lose its steps.
    VipsImage* x = nullptr;
    VipsImage* scaled = nullptr;
    VipsImage* parts[3] = {};
    VipsImage* bands = nullptr;
    VipsImage* deep = nullptr;
    VipsImage* tagged = nullptr;
    VipsImage* p3 = nullptr;
    // For a width of 1024 the step is about 64 per column, while one 8-bit level spans about 256.
    // About four neighbouring columns would thus fall together at 8 bits.
    double scale[] = {65535.0 / std::max(width, 1), 65535.0 / std::max(height, 1)};
    double offset[] = {0, 0};
    // The RGB16 tag tells the transform that the numbers run up to 65535, and the depth of 16
    // keeps its result from being cut to 8 bits. The path's format has to hold 16 bits as well for
    // the depth to survive.
    bool ok = vips_xyz(&x, width, height, nullptr) == 0 &&
              vips_linear(x, &scaled, scale, offset, 2, nullptr) == 0 &&
              vips_extract_band(scaled, &parts[0], 0, nullptr) == 0 &&
              vips_extract_band(scaled, &parts[1], 1, nullptr) == 0 &&
              vips_linear1(parts[0], &parts[2], -1.0, 65535.0, nullptr) == 0 &&
              vips_bandjoin(parts, &bands, 3, nullptr) == 0 && vips_cast_ushort(bands, &deep, nullptr) == 0 &&
              vips_copy(deep, &tagged, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr) == 0 &&
              vips_icc_transform(tagged, &p3, "p3", "input_profile", "srgb", "depth", 16, nullptr) == 0;
    ok = ok && vips_image_write_to_file(p3, QFile::encodeName(path).constData(), nullptr) == 0;
    for (VipsImage* object : {x, scaled, parts[0], parts[1], parts[2], bands, deep, tagged, p3})
        if (object)
            g_object_unref(object);
    return ok;
}

// The muxer is named because a path ending in .png would otherwise pick ffmpeg's writer for still
// pictures.
bool writeAnimatedPng(const QString& path, int frames) {
    return run(QStringLiteral("ffmpeg"),
               {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v",
                QString::number(frames), "-plays", "0", "-f", "apng", path})
        .has_value();
}

// Makes one second of video with an English and a French sound track, one subtitle track and two
// chapters. missingFromMultiTrackMovie() checks for the same titles, languages and chapters, so a
// change here has to be made there too. The subtitle codec must suit the container the path names.
bool writeMultiTrackMovie(const QString& path, const QString& subtitleCodec, bool commentary) {
    QTemporaryDir scratch;
    const QString cues = scratch.filePath(QStringLiteral("cues.srt"));
    const QString details = scratch.filePath(QStringLiteral("details.txt"));
    QFile cueFile(cues);
    QFile detailFile(details);
    if (!cueFile.open(QIODevice::WriteOnly) || !detailFile.open(QIODevice::WriteOnly))
        return false;
    cueFile.write("1\n00:00:00,000 --> 00:00:00,400\nHello there\n\n"
                  "2\n00:00:00,500 --> 00:00:00,900\nSecond line\n");
    detailFile.write(";FFMETADATA1\ntitle=Holiday film\ncomment=Shot on the beach\n"
                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Opening\n"
                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Ending\n");
    // Closing writes out what QFile still buffers, so ffmpeg reads the complete texts.
    cueFile.close();
    detailFile.close();
    const bool webm = path.endsWith(QLatin1String(".webm"));
    // Inputs count from 0 in the order of their -i: the picture, the two tones, the cues and the
    // details. The -map numbers refer to that order, so a new input in between shifts them. The
    // French track's name is given both as title and as handler_name, and the check accepts
    // either.
    QStringList arguments{"-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=64x48:rate=10:duration=1",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=f=440:d=1:sample_rate=48000",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=f=660:d=1:sample_rate=48000",
                          "-i",
                          cues,
                          "-i",
                          details,
                          "-map",
                          "0:v",
                          "-map",
                          "1:a",
                          "-map",
                          "2:a",
                          "-map",
                          "3:s",
                          "-map_metadata",
                          "4",
                          "-map_chapters",
                          "4",
                          "-c:v",
                          webm ? "libvpx" : "libx264",
                          "-c:a",
                          webm ? "libopus" : "aac",
                          "-c:s",
                          subtitleCodec,
                          "-metadata:s:a:0",
                          "language=eng",
                          "-metadata:s:a:1",
                          "language=fre",
                          "-metadata:s:a:1",
                          "title=Commentary",
                          "-metadata:s:a:1",
                          "handler_name=Commentary",
                          "-metadata:s:s:0",
                          "language=eng"};
    if (webm)
        arguments << "-deadline"
                  << "realtime";
    if (commentary)
        arguments << "-disposition:a:1"
                  << "comment";
    arguments << path;
    return run(QStringLiteral("ffmpeg"), arguments).has_value();
}

// The two dates are the same moment, 12:34:56 at +0200 and 10:34:56 in UTC, so they have to be
// changed together.
QMap<QString, QString> phoneMovieTags() {
    return {{"com.apple.quicktime.location.ISO6709", "+48.8584+002.2945+035.000/"},
            {"com.apple.quicktime.make", "Apple"},
            {"com.apple.quicktime.model", "iPhone 15 Pro"},
            {"com.apple.quicktime.software", "17.4"},
            {"com.apple.quicktime.creationdate", "2024-05-01T12:34:56+0200"},
            {"creation_time", "2024-05-01T10:34:56.000000Z"}};
}

// Writes 10-bit HEVC with HLG colour and AAC sound into a QuickTime file. The added noise keeps
// the test picture from compressing to almost nothing, as it would at this quality setting.
bool writePhoneMovie(const QString& path, int width, int height, double seconds) {
    const QString duration = QString::number(seconds);
    // The colour description is given to x265 for the video stream and again to ffmpeg for the
    // container, and the two should agree. use_metadata_tags makes the writer store tag names
    // outside its own fixed set, which the com.apple keys need.
    QStringList arguments{"-nostdin",
                          "-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          QStringLiteral("testsrc2=size=%1x%2:rate=30:duration=%3,noise=alls=12:allf=t")
                              .arg(width)
                              .arg(height)
                              .arg(duration),
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=f=440:sample_rate=48000:d=" + duration,
                          "-c:v",
                          "libx265",
                          "-preset",
                          "ultrafast",
                          "-crf",
                          "14",
                          "-pix_fmt",
                          "yuv420p10le",
                          "-x265-params",
                          "log-level=error:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc",
                          "-color_primaries",
                          "bt2020",
                          "-color_trc",
                          "arib-std-b67",
                          "-colorspace",
                          "bt2020nc",
                          "-tag:v",
                          "hvc1",
                          "-c:a",
                          "aac",
                          "-movflags",
                          "use_metadata_tags"};
    const QMap<QString, QString> tags = phoneMovieTags();
    // Each pair is passed as one argument without a shell, so spaces and signs in a value need no
    // quoting.
    for (auto tag = tags.begin(); tag != tags.end(); ++tag)
        arguments << "-metadata" << tag.key() + '=' + tag.value();
    arguments << "-f"
              << "mov" << path;
    return run(QStringLiteral("ffmpeg"), arguments).has_value();
}

// Just the title and the track number depend on `track`, so files written with different numbers
// belong to one album.
QMap<QString, QString> albumTags(int track) {
    return {{"title", QStringLiteral("Track %1").arg(track)},
            {"artist", "The Quiet Band"},
            {"album", "Evening Songs"},
            {"album_artist", "The Quiet Band"},
            {"date", "2024"},
            {"genre", "Folk"},
            {"track", QString::number(track)},
            {"disc", "1"}};
}

// Runs ffmpeg twice: once to draw the cover into a scratch folder, then to join it with the sound.
// The scratch folder lasts until the function returns, by which time the second run is over.
bool writeAlbumTrack(const QString& path, int track, bool loud, double seconds) {
    QTemporaryDir scratch;
    const QString cover = scratch.filePath(QStringLiteral("cover.jpg"));
    if (!run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc=size=500x500:rate=1", "-frames:v", "1", cover}))
        return false;
    const QString sound = loud ? QStringLiteral("anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:d=%1")
                               : QStringLiteral("sine=f=220:sample_rate=44100:d=%1");
    // The cover is mapped as a video stream and copied, so its JPEG data stays as it is, and
    // attached_pic marks it as artwork rather than a film. In MP3 files, the comment "Cover
    // (front)" is what ffmpeg takes the picture's type from.
    QStringList arguments{"-nostdin",
                          "-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          sound.arg(seconds),
                          "-i",
                          cover,
                          "-map",
                          "0:a",
                          "-map",
                          "1:v",
                          "-ac",
                          "2",
                          "-c:v",
                          "copy",
                          "-disposition:v",
                          "attached_pic",
                          "-metadata:s:v",
                          "title=Front cover",
                          "-metadata:s:v",
                          "comment=Cover (front)"};
    const QMap<QString, QString> tags = albumTags(track);
    for (auto tag = tags.begin(); tag != tags.end(); ++tag)
        arguments << "-metadata" << tag.key() + '=' + tag.value();
    if (path.endsWith(QLatin1String(".mp3")))
        arguments << "-c:a"
                  << "libmp3lame"
                  << "-b:a"
                  << "256k"
                  << "-id3v2_version"
                  << "3";
    arguments << path;
    return run(QStringLiteral("ffmpeg"), arguments).has_value();
}

bool writeTaggedMovie(const QString& path, const QMap<QString, QString>& tags) {
    QStringList arguments{"-nostdin", "-v",      "error", "-y",
                          "-f",       "lavfi",   "-i",    "testsrc=size=64x48:rate=10:duration=1",
                          "-f",       "lavfi",   "-i",    "sine=f=440:d=1:sample_rate=48000",
                          "-c:v",     "libx264", "-c:a",  "aac"};
    for (auto tag = tags.begin(); tag != tags.end(); ++tag)
        arguments << "-metadata" << tag.key() + '=' + tag.value();
    arguments << path;
    return run(QStringLiteral("ffmpeg"), arguments).has_value();
}

// exiftool prints an array with one object per file, of which the first is returned. -n gives raw
// numbers instead of descriptions, and -G1 puts the group before the name, as in
// "IFD0:Orientation". A failed run gives an empty object.
QJsonObject exiftool(const QString& path) {
    const std::optional<QByteArray> printed =
        run(QStringLiteral("exiftool"), {"-json", "-n", "-G1", "-a", path});
    const QJsonArray files = printed ? QJsonDocument::fromJson(*printed).array() : QJsonArray();
    return files.isEmpty() ? QJsonObject() : files.first().toObject();
}

// -count_packets reads the file to its end to fill in nb_read_packets, which the subtitle check
// below needs. ffprobe prints that count as a string, not as a number.
QJsonObject ffprobe(const QString& path) {
    const std::optional<QByteArray> printed =
        run(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_streams", "-show_chapters",
                                        "-show_format", "-of", "json", path});
    return printed ? QJsonDocument::fromJson(*printed).object() : QJsonObject();
}

// Returns an empty string when the movie has kept everything writeMultiTrackMovie() put in,
// otherwise the list of what is wrong, joined by "; ". Checks go on after a failure, so one call
// reports several losses.
QString missingFromMultiTrackMovie(const QString& path, bool commentary) {
    const QJsonObject probe = ffprobe(path);
    if (probe.isEmpty())
        return QStringLiteral("an unreadable file");
    // Grouped by type, but in file order within a type, so the English sound is expected at 0 and
    // the French at 1.
    QHash<QString, QList<QJsonObject>> tracks;
    for (const QJsonValue& stream : probe[QLatin1String("streams")].toArray())
        tracks[stream[QLatin1String("codec_type")].toString()].append(stream.toObject());
    // Matroska spells its tags in capitals.
    const auto tag = [](const QJsonObject& object, const char* key) {
        const QJsonObject tags = object[QLatin1String("tags")].toObject();
        for (auto entry = tags.begin(); entry != tags.end(); ++entry)
            if (entry.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return entry.value().toString();
        return QString();
    };
    QStringList missing;
    const QList<QJsonObject> audio = tracks.value(QStringLiteral("audio"));
    const QList<QJsonObject> subtitles = tracks.value(QStringLiteral("subtitle"));
    if (tracks.value(QStringLiteral("video")).size() != 1)
        missing << QStringLiteral("the video");
    // The count is checked first because the tests in the other branch index both tracks.
    if (audio.size() != 2) {
        missing << QStringLiteral("%1 audio tracks instead of 2").arg(audio.size());
    } else {
        if (tag(audio[0], "language") != QLatin1String("eng"))
            missing << QStringLiteral("the English track's language");
        // QuickTime spells French its own way.
        if (tag(audio[1], "language") != QLatin1String("fre") &&
            tag(audio[1], "language") != QLatin1String("fra"))
            missing << QStringLiteral("the French track's language");
        if (tag(audio[1], "title") != QLatin1String("Commentary") &&
            tag(audio[1], "handler_name") != QLatin1String("Commentary"))
            missing << QStringLiteral("the French track's title");
        if (commentary && audio[1][QLatin1String("disposition")][QLatin1String("comment")].toInt() != 1)
            missing << QStringLiteral("the commentary mark");
    }
    if (subtitles.size() != 1) {
        missing << QStringLiteral("%1 subtitle tracks instead of 1").arg(subtitles.size());
    } else {
        if (tag(subtitles[0], "language") != QLatin1String("eng"))
            missing << QStringLiteral("the subtitles' language");
        // MPEG-4 text fills the gap between two cues with an empty one.
        if (subtitles[0][QLatin1String("nb_read_packets")].toString().toInt() < 2)
            missing << QStringLiteral("cues (%1 of 2)")
                           .arg(subtitles[0][QLatin1String("nb_read_packets")].toString());
    }
    QStringList chapters;
    for (const QJsonValue& chapter : probe[QLatin1String("chapters")].toArray())
        chapters << tag(chapter.toObject(), "title");
    // The lists are compared whole, so a chapter too many or a changed order is reported as well.
    if (chapters != QStringList{QStringLiteral("Opening"), QStringLiteral("Ending")})
        missing << QStringLiteral("the chapters (%1)").arg(chapters.join(QLatin1String(", ")));
    const QJsonObject format = probe[QLatin1String("format")].toObject();
    if (tag(format, "title") != QLatin1String("Holiday film") ||
        tag(format, "comment") != QLatin1String("Shot on the beach"))
        missing << QStringLiteral("the movie's title and comment");
    return missing.join(QLatin1String("; "));
}

std::optional<ImageInfo> inspectImage(const QString& path) {
    if (VIPS_INIT("quinble-fixtures") != 0)
        return std::nullopt;
    VipsImage* image = vips_image_new_from_file(QFile::encodeName(path).constData(), nullptr);
    if (!image)
        return std::nullopt;
    ImageInfo info;
    // The string belongs to the image, so it is copied into the result before the image is
    // released.
    const char* loader = nullptr;
    if (vips_image_get_string(image, VIPS_META_LOADER, &loader) == 0)
        info.loader = QString::fromUtf8(loader);
    info.width = image->Xsize;
    info.height = image->Ysize;
    // Asked for first, as reading an absent field is an error in libvips. Without the tag, the
    // default of ImageInfo stands.
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION))
        vips_image_get_int(image, VIPS_META_ORIENTATION, &info.orientation);
    info.exif = vips_image_get_typeof(image, VIPS_META_EXIF_NAME) != 0;
    info.icc = vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0;
    info.bands = image->Bands;
    g_object_unref(image);
    return info;
}

// Channels that could not be read stay -1: an unreadable file gives three of them, and a grey
// picture with the value 90 gives 90, -1, -1. A fourth band, such as transparency, is left out.
std::array<int, 3> pixelAt(const QString& path, int x, int y) {
    std::array<int, 3> pixel{-1, -1, -1};
    VipsImage* image = VIPS_INIT("quinble-fixtures") == 0
                           ? vips_image_new_from_file(QFile::encodeName(path).constData(), nullptr)
                           : nullptr;
    double* values = nullptr;
    int count = 0;
    if (image && vips_getpoint(image, &values, &count, x, y, nullptr) == 0) {
        for (int i = 0; i < std::min(count, 3); ++i)
            pixel[size_t(i)] = int(std::lround(values[i]));
        g_free(values);
    }
    if (image)
        g_object_unref(image);
    return pixel;
}

namespace {

// Reads the input from its present position to the end, so it needs a freshly opened one, which
// countSamples() provides. The count is per channel: one second of stereo at 48000 Hz gives about
// 48000, not 96000. Without a usable decoder the result is -1.
qint64 decodeSamples(AVFormatContext* input, int stream) {
    const AVCodec* codec = avcodec_find_decoder(input->streams[stream]->codecpar->codec_id);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder || avcodec_parameters_to_context(decoder, input->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0) {
        avcodec_free_context(&decoder);
        return -1;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    qint64 samples = 0;
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            samples += frame->nb_samples;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        // The decoder is emptied after each packet, so it has room for the next. A packet it
        // refuses is skipped, and a damaged track therefore counts what could be decoded.
        if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    // The null packet tells the decoder that the input is over, and the last drain collects the
    // frames it still held.
    avcodec_send_packet(decoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return samples;
}

// Decodes every audio packet of `stream` to count its samples.
qint64 countSamples(const QByteArray& name, int stream) {
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, name.constData(), nullptr, nullptr) < 0)
        return -1;
    const qint64 samples = decodeSamples(input, stream);
    avformat_close_input(&input);
    return samples;
}

} // namespace

// Collects the stream descriptions, then reads the file once to count packets. That pass uses up
// the input, so the samples of sound tracks are counted afterwards, on a new opening of the file
// for each track.
std::optional<MediaInfo> inspectMedia(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, name.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    // Some containers do not describe their streams fully in the header, so this reads ahead to
    // find out. The packets it reads are buffered and still come out of av_read_frame, so the
    // count below includes them.
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return std::nullopt;
    }
    MediaInfo info;
    info.format = QString::fromUtf8(input->iformat->name);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        StreamInfo stream;
        stream.type = QString::fromUtf8(av_get_media_type_string(par->codec_type));
        stream.codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        if (par->codec_tag) {
            char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
            stream.tag = QString::fromUtf8(av_fourcc_make_string(tag, par->codec_tag));
        }
        stream.width = par->width;
        stream.height = par->height;
        // The format field means a sample format for sound and a pixel format for video, so it is
        // read as the former for sound alone.
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream.sampleFormat = QString::fromUtf8(av_get_sample_fmt_name(AVSampleFormat(par->format)));
            stream.sampleRate = par->sample_rate;
            stream.channels = par->ch_layout.nb_channels;
        }
        info.streams.append(stream);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        // Streams were added in the order of the input, so a packet's stream index is also its
        // place in this list.
        info.streams[packet->stream_index].packets++;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    for (int i = 0; i < info.streams.size(); ++i) {
        if (info.streams[i].type != QLatin1String("audio"))
            continue;
        info.streams[i].samples = countSamples(name, i);
    }
    return info;
}

} // namespace MediaFixtures
