#include "platform/media/engine/FFmpegTranscoder.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

using MediaConverter::Failure;

namespace {

constexpr int kDefaultChunk = 1024;
constexpr int kFallbackSampleRate = 48000;

// The largest even size inside the box (turned to the picture's orientation), never above the source.
std::pair<int, int> fitted(int width, int height, int boxWidth, int boxHeight) {
    double scale = 1.0;
    if (boxWidth > 0 && boxHeight > 0) {
        if ((height > width) != (boxHeight > boxWidth))
            std::swap(boxWidth, boxHeight);
        scale = std::min({1.0, double(boxWidth) / width, double(boxHeight) / height});
    }
    const auto even = [](double side) { return std::max(2, int(std::floor(side)) & ~1); };
    return {even(width * scale), even(height * scale)};
}

bool supportsRate(const AVCodec* codec, int rate) {
    if (!codec->supported_samplerates)
        return true;
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}

AVChannelLayout layoutOf(const AVCodecContext* decoder) {
    AVChannelLayout layout{};
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &decoder->ch_layout);
    return layout;
}

void copySideData(const AVStream* from, AVStream* to) {
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData& data = from->side_data[i];
        if (uint8_t* copy = av_stream_new_side_data(to, data.type, data.size))
            std::copy_n(data.data, data.size, copy);
    }
}

} // namespace

struct FFmpegTranscoder::Lane {
    const AVStream* in = nullptr;
    AVStream* out = nullptr;
    CodecPtr decoder;
    CodecPtr encoder; // null: packets are copied
    ScalerPtr scaler;
    FramePtr scaled;
    ResamplerPtr resampler;
    FifoPtr fifo;
    int64_t nextSample = 0;
};

FFmpegTranscoder::FFmpegTranscoder(AVFormatContext* input, const TranscodePlan& plan, MediaEngine::Job& job)
    : m_input(input)
    , m_plan(plan)
    , m_job(job)
    , m_packet(av_packet_alloc())
    , m_frame(av_frame_alloc()) {}

FFmpegTranscoder::~FFmpegTranscoder() = default;

std::optional<Failure> FFmpegTranscoder::run() {
    const int fd = m_job.openOutput();
    if (fd < 0)
        return Failure::of(MediaConverter::ConvertError::writeFailed, QStringLiteral("no output"));
    QString error;
    if (!m_packet || !m_frame || !m_output.open(m_plan.muxer, fd, error) || !addStreams(error) ||
        !m_output.start(error))
        return Failure::library(error);
    int code = 0;
    while (!m_job.cancelled) {
        code = av_read_frame(m_input, m_packet.get());
        if (code < 0)
            break;
        report(m_packet.get());
        if (size_t(m_packet->stream_index) < m_read.size())
            ++m_read[size_t(m_packet->stream_index)];
        code = handle(m_packet.get());
        av_packet_unref(m_packet.get());
        if (code < 0)
            return Failure::library(ffmpegError(code));
    }
    if (m_job.cancelled)
        return Failure::cancel();
    // The end of the file is the only way out that is not an error: a cut-off source fails.
    if (code != AVERROR_EOF || (m_input->pb && m_input->pb->error < 0))
        return Failure::library(ffmpegError(code != AVERROR_EOF ? code : m_input->pb->error));
    if (endedEarly())
        return Failure::library(QStringLiteral("the source ends before its last packet"));
    if ((code = flush()) < 0)
        return Failure::library(ffmpegError(code));
    if (!m_output.finish(error))
        return Failure::library(error);
    return std::nullopt;
}

bool FFmpegTranscoder::addStreams(QString& error) {
    m_lanes.resize(m_input->nb_streams);
    m_read.assign(m_input->nb_streams, 0);
    if (m_plan.remux) {
        for (unsigned i = 0; i < m_input->nb_streams; ++i) {
            const AVCodecParameters* par = m_input->streams[i]->codecpar;
            const bool media = par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO;
            if (media &&
                avformat_query_codec(m_output.context()->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) != 0 &&
                !addCopy(int(i), error))
                return false;
        }
        return true;
    }
    const int video = m_plan.videoEncoder ? decodableStream(m_input, AVMEDIA_TYPE_VIDEO) : -1;
    const int audio =
        m_plan.audioEncoder || m_plan.copyAac ? decodableStream(m_input, AVMEDIA_TYPE_AUDIO) : -1;
    if (video >= 0 && !addVideo(video, error))
        return false;
    if (audio >= 0) {
        const bool copy = m_plan.copyAac && m_input->streams[audio]->codecpar->codec_id == AV_CODEC_ID_AAC;
        if (!(copy ? addCopy(audio, error) : addAudio(audio, error)))
            return false;
    }
    return true;
}

bool FFmpegTranscoder::addCopy(int index, QString& error) {
    auto lane = std::make_unique<Lane>();
    lane->in = m_input->streams[index];
    lane->out = avformat_new_stream(m_output.context(), nullptr);
    if (!lane->out || avcodec_parameters_copy(lane->out->codecpar, lane->in->codecpar) < 0) {
        error = QStringLiteral("cannot copy a stream");
        return false;
    }
    lane->out->codecpar->codec_tag = 0;
    lane->out->time_base = lane->in->time_base;
    copySideData(lane->in, lane->out);
    m_lanes[size_t(index)] = std::move(lane);
    return true;
}

bool FFmpegTranscoder::addVideo(int index, QString& error) {
    auto lane = std::make_unique<Lane>();
    lane->in = m_input->streams[index];
    lane->decoder = openDecoder(lane->in);
    CodecPtr encoder(avcodec_alloc_context3(m_plan.videoEncoder));
    if (!lane->decoder || !encoder) {
        error = QStringLiteral("cannot decode the video");
        return false;
    }
    const AVCodecContext* decoder = lane->decoder.get();
    const auto [width, height] = fitted(decoder->width, decoder->height, m_plan.boxWidth, m_plan.boxHeight);
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->sample_aspect_ratio = decoder->sample_aspect_ratio;
    encoder->time_base = lane->in->time_base;
    encoder->framerate = av_guess_frame_rate(m_input, const_cast<AVStream*>(lane->in), nullptr);
    encoder->color_range = decoder->color_range;
    encoder->color_primaries = decoder->color_primaries;
    encoder->color_trc = decoder->color_trc;
    encoder->colorspace = decoder->colorspace;
    encoder->thread_count = 0;
    if (m_output.context()->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "medium", 0);
    av_dict_set_int(&options, "crf", m_plan.crf, 0);
    const bool hevc = m_plan.videoEncoder->id == AV_CODEC_ID_HEVC;
    if (hevc)
        av_dict_set(&options, "x265-params", "log-level=error", 0);
    const int code = avcodec_open2(encoder.get(), m_plan.videoEncoder, &options);
    av_dict_free(&options);
    lane->out = code < 0 ? nullptr : avformat_new_stream(m_output.context(), nullptr);
    if (!lane->out || avcodec_parameters_from_context(lane->out->codecpar, encoder.get()) < 0) {
        error = code < 0 ? ffmpegError(code) : QStringLiteral("cannot add the video");
        return false;
    }
    // The tag players of the other platform expect for HEVC in MPEG-4.
    if (hevc)
        lane->out->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    lane->out->time_base = encoder->time_base;
    lane->out->avg_frame_rate = encoder->framerate;
    copySideData(lane->in, lane->out);
    lane->encoder = std::move(encoder);
    m_lanes[size_t(index)] = std::move(lane);
    return true;
}

bool FFmpegTranscoder::addAudio(int index, QString& error) {
    auto lane = std::make_unique<Lane>();
    lane->in = m_input->streams[index];
    lane->decoder = openDecoder(lane->in);
    const AVCodec* codec = m_plan.audioEncoder;
    CodecPtr encoder(avcodec_alloc_context3(codec));
    if (!lane->decoder || !encoder) {
        error = QStringLiteral("cannot decode the audio");
        return false;
    }
    const AVCodecContext* decoder = lane->decoder.get();
    AVChannelLayout layout = layoutOf(decoder);
    encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate =
        supportsRate(codec, decoder->sample_rate) ? decoder->sample_rate : kFallbackSampleRate;
    av_channel_layout_copy(&encoder->ch_layout, &layout);
    if (m_plan.audioBitRate > 0)
        encoder->bit_rate = m_plan.audioBitRate;
    encoder->time_base = {1, encoder->sample_rate};
    if (m_output.context()->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    SwrContext* resampler = nullptr;
    int code = avcodec_open2(encoder.get(), codec, nullptr);
    if (code >= 0)
        code = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                   &layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    lane->resampler.reset(resampler);
    if (code >= 0)
        code = swr_init(resampler);
    lane->fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 1));
    lane->out = code < 0 || !lane->fifo ? nullptr : avformat_new_stream(m_output.context(), nullptr);
    if (!lane->out || avcodec_parameters_from_context(lane->out->codecpar, encoder.get()) < 0) {
        error = code < 0 ? ffmpegError(code) : QStringLiteral("cannot add the audio");
        return false;
    }
    lane->out->time_base = encoder->time_base;
    lane->encoder = std::move(encoder);
    m_lanes[size_t(index)] = std::move(lane);
    return true;
}

int FFmpegTranscoder::handle(AVPacket* packet) {
    Lane* lane =
        size_t(packet->stream_index) < m_lanes.size() ? m_lanes[size_t(packet->stream_index)].get() : nullptr;
    if (!lane)
        return 0;
    if (!lane->encoder) {
        av_packet_rescale_ts(packet, lane->in->time_base, lane->out->time_base);
        packet->stream_index = lane->out->index;
        packet->pos = -1;
        return av_interleaved_write_frame(m_output.context(), packet);
    }
    return decode(*lane, packet);
}

int FFmpegTranscoder::decode(Lane& lane, const AVPacket* packet) {
    int code = avcodec_send_packet(lane.decoder.get(), packet);
    // A damaged packet is skipped, as FFmpeg's own tools do; the rest of the stream still counts.
    if (code == AVERROR_INVALIDDATA)
        return 0;
    if (code < 0)
        return code;
    while ((code = avcodec_receive_frame(lane.decoder.get(), m_frame.get())) >= 0) {
        code = take(lane, m_frame.get());
        av_frame_unref(m_frame.get());
        if (code < 0)
            return code;
    }
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF || code == AVERROR_INVALIDDATA ? 0 : code;
}

int FFmpegTranscoder::take(Lane& lane, AVFrame* frame) {
    return lane.in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? takeVideo(lane, frame)
                                                               : takeAudio(lane, frame);
}

int FFmpegTranscoder::takeVideo(Lane& lane, AVFrame* frame) {
    AVCodecContext* encoder = lane.encoder.get();
    frame->pts = frame->best_effort_timestamp;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (frame->width == encoder->width && frame->height == encoder->height &&
        frame->format == encoder->pix_fmt)
        return encode(lane, frame);
    // Scaled only when the size or pixel format differ.
    lane.scaler.reset(sws_getCachedContext(lane.scaler.release(), frame->width, frame->height,
                                           AVPixelFormat(frame->format), encoder->width, encoder->height,
                                           encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!lane.scaled) {
        lane.scaled.reset(av_frame_alloc());
        if (!lane.scaled)
            return AVERROR(ENOMEM);
        lane.scaled->format = encoder->pix_fmt;
        lane.scaled->width = encoder->width;
        lane.scaled->height = encoder->height;
        if (const int code = av_frame_get_buffer(lane.scaled.get(), 0); code < 0)
            return code;
    }
    int code = lane.scaler ? av_frame_make_writable(lane.scaled.get()) : AVERROR(EINVAL);
    if (code >= 0)
        code = sws_scale(lane.scaler.get(), frame->data, frame->linesize, 0, frame->height, lane.scaled->data,
                         lane.scaled->linesize);
    if (code < 0)
        return code;
    av_frame_copy_props(lane.scaled.get(), frame);
    return encode(lane, lane.scaled.get());
}

int FFmpegTranscoder::takeAudio(Lane& lane, AVFrame* frame) {
    const AVCodecContext* encoder = lane.encoder.get();
    const int room = swr_get_out_samples(lane.resampler.get(), frame ? frame->nb_samples : 0);
    if (room > 0) {
        uint8_t** data = nullptr;
        int code = av_samples_alloc_array_and_samples(&data, nullptr, encoder->ch_layout.nb_channels, room,
                                                      encoder->sample_fmt, 0);
        if (code < 0)
            return code;
        code = swr_convert(lane.resampler.get(), data, room,
                           frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                           frame ? frame->nb_samples : 0);
        if (code > 0 && av_audio_fifo_write(lane.fifo.get(), reinterpret_cast<void**>(data), code) < code)
            code = AVERROR(ENOMEM);
        av_freep(&data[0]);
        av_freep(&data);
        if (code < 0)
            return code;
    }
    return drainFifo(lane, !frame);
}

// Whole encoder frames out of the queue; at the end also the short last one.
int FFmpegTranscoder::drainFifo(Lane& lane, bool all) {
    AVCodecContext* encoder = lane.encoder.get();
    const int frameSize = m_plan.audioChunk > 0     ? m_plan.audioChunk
                          : encoder->frame_size > 0 ? encoder->frame_size
                                                    : kDefaultChunk;
    while (av_audio_fifo_size(lane.fifo.get()) >= (all ? 1 : frameSize)) {
        FramePtr chunk(av_frame_alloc());
        if (!chunk)
            return AVERROR(ENOMEM);
        chunk->nb_samples = std::min(frameSize, av_audio_fifo_size(lane.fifo.get()));
        chunk->format = encoder->sample_fmt;
        chunk->sample_rate = encoder->sample_rate;
        av_channel_layout_copy(&chunk->ch_layout, &encoder->ch_layout);
        int code = av_frame_get_buffer(chunk.get(), 0);
        if (code >= 0 && av_audio_fifo_read(lane.fifo.get(), reinterpret_cast<void**>(chunk->data),
                                            chunk->nb_samples) < chunk->nb_samples)
            code = AVERROR(EIO);
        if (code < 0)
            return code;
        chunk->pts = lane.nextSample;
        lane.nextSample += chunk->nb_samples;
        if ((code = encode(lane, chunk.get())) < 0)
            return code;
    }
    return 0;
}

int FFmpegTranscoder::encode(Lane& lane, AVFrame* frame) {
    int code = avcodec_send_frame(lane.encoder.get(), frame);
    if (code < 0)
        return code;
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return AVERROR(ENOMEM);
    while ((code = avcodec_receive_packet(lane.encoder.get(), packet.get())) >= 0) {
        av_packet_rescale_ts(packet.get(), lane.encoder->time_base, lane.out->time_base);
        packet->stream_index = lane.out->index;
        if ((code = av_interleaved_write_frame(m_output.context(), packet.get())) < 0)
            return code;
    }
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF ? 0 : code;
}

int FFmpegTranscoder::flush() {
    for (auto& lane : m_lanes) {
        if (!lane || !lane->encoder)
            continue;
        int code = decode(*lane, nullptr);
        if (code >= 0 && lane->fifo)
            code = takeAudio(*lane, nullptr);
        if (code >= 0)
            code = encode(*lane, nullptr);
        if (code < 0)
            return code;
    }
    return 0;
}

// A file cut short reads to its end without an error; its index still counts every packet.
bool FFmpegTranscoder::endedEarly() const {
    for (size_t i = 0; i < m_lanes.size(); ++i)
        if (m_lanes[i] && m_lanes[i]->in->nb_frames > 0 && m_read[i] < m_lanes[i]->in->nb_frames)
            return true;
    return false;
}

void FFmpegTranscoder::report(const AVPacket* packet) {
    const AVStream* stream = m_input->streams[packet->stream_index];
    if (!m_job.progress || m_input->duration <= 0 || packet->pts == AV_NOPTS_VALUE)
        return;
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const double at = double(av_rescale_q(packet->pts - start, stream->time_base, AV_TIME_BASE_Q));
    m_job.progress(std::clamp(at / double(m_input->duration), 0.0, 1.0));
}
