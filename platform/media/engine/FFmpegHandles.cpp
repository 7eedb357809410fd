/*
 * Opens sources and decoders behind owning pointers, so an early return frees what was made so
 * far. openInput comes first, as its probing fills in the stream parameters that decodableStream
 * and openDecoder read.
 */
#include "platform/media/engine/FFmpegHandles.h"

#include <QFile>

QString ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

InputPtr openInput(const QString& path, QString& error) {
    AVFormatContext* raw = nullptr;
    int code = avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (code < 0) {
        error = ffmpegError(code);
        return nullptr;
    }
    // avformat_open_input frees its context when it fails, so ownership begins here, and a failed
    // probe then closes the input.
    InputPtr input(raw);
    if ((code = avformat_find_stream_info(input.get(), nullptr)) < 0) {
        error = ffmpegError(code);
        return nullptr;
    }
    return input;
}

CodecPtr openDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return nullptr;
    // Lets the decoder read packet times in the stream's own units.
    decoder->pkt_timebase = stream->time_base;
    // As many threads as the machine offers, as FFmpeg's own tools do.
    decoder->thread_count = 0;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return nullptr;
    return decoder;
}

int decodableStream(AVFormatContext* input, AVMediaType type) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type != type || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // One decodable stream proves the type is usable; the library's own choice is then
        // preferred, and this first one stands in when that choice is a cover or has no decoder.
        if (avcodec_find_decoder(stream->codecpar->codec_id)) {
            const int best = av_find_best_stream(input, type, -1, -1, nullptr, 0);
            return best >= 0 && !(input->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                           avcodec_find_decoder(input->streams[best]->codecpar->codec_id)
                       ? best
                       : int(i);
        }
    }
    return -1;
}
