/*
 * Carries a source file into one output container, packet by packet, copying streams or decoding
 * and encoding them again. run sets the order: open the muxer, give each kept stream a lane, start
 * the output, feed packets, flush, finish, and for outputs not limited to one audio track read the
 * result back and compare. Lanes sit at their input stream's index, and an empty slot means the
 * stream is left out. handle sends a packet straight to the muxer or through decode, take and
 * encode. These steps return FFmpeg codes, and a negative one ends the run.
 */
#include "platform/media/engine/FFmpegTranscoder.h"

#include "platform/media/engine/TrackDetails.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

using MediaConverter::ConvertError;
using MediaConverter::Failure;

namespace {

constexpr int kDefaultChunk = 1024;
constexpr int kFallbackSampleRate = 48000;
// Far above what one cue of text encodes to.
constexpr int kSubtitleBuffer = 1 << 20;

// The largest even size inside the box (turned to the picture's orientation), never above the source.
std::pair<int, int> fitted(int width, int height, int boxWidth, int boxHeight) {
    double scale = 1.0;
    if (boxWidth > 0 && boxHeight > 0) {
        // The box turns with the picture: 2160 × 3840 in a 1920 × 1080 box is measured against
        // 1080 × 1920, scale 0.5, and comes out 1080 × 1920 rather than squeezed to a height of
        // 1080.
        if ((height > width) != (boxHeight > boxWidth))
            std::swap(boxWidth, boxHeight);
        scale = std::min({1.0, double(boxWidth) / width, double(boxHeight) / height});
    }
    // 4:2:0 halves both sides, so they must be even: 641 becomes 640, and a sliver never drops
    // below 2.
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
    // Some sources give a channel count without saying which channel is which; the default layout
    // for that count, stereo for 2, gives the resampler something definite. The caller frees the
    // layout.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &decoder->ch_layout);
    return layout;
}

// 4:2:0 in the source's depth: 10 bits for a deeper source (an HDR phone movie) where the encoder
// writes them, else 8; fewer bits band a picture that was graded on more.
AVPixelFormat pixelFormat(const AVCodec* codec, AVPixelFormat source) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(source);
    if (described && described->comp[0].depth > 8 && codec->pix_fmts)
        for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
            if (*format == AV_PIX_FMT_YUV420P10)
                return AV_PIX_FMT_YUV420P10;
    return AV_PIX_FMT_YUV420P;
}

bool isCover(const AVStream* stream) {
    return stream->disposition & AV_DISPOSITION_ATTACHED_PIC;
}

void copySideData(const AVStream* from, AVStream* to) {
    // Stream side data holds facts outside the codec parameters, such as a rotation, so it is
    // copied entry by entry.
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData& data = from->side_data[i];
        if (uint8_t* copy = av_stream_new_side_data(to, data.type, data.size))
            std::copy_n(data.data, data.size, copy);
    }
}

} // namespace

// One kept source stream and what it needs on its way out. in belongs to the input and out to the
// output context; the rest is owned here. A copied stream leaves the other fields empty, a
// subtitle uses just decoder and encoder, video adds the scaler when needed, audio the resampler
// and queue. nextSample counts samples sent to the audio encoder and is its clock.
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

// Defined here because Lane is complete only in this file, and destroying the lanes needs its full
// type.
FFmpegTranscoder::~FFmpegTranscoder() = default;

std::optional<Failure> FFmpegTranscoder::run() {
    const int fd = m_job.openOutput();
    if (fd < 0)
        return Failure::of(MediaConverter::ConvertError::writeFailed, QStringLiteral("no output"));
    QString error;
    // The muxer opens before the streams are added: what it can hold decides whether a track is
    // copied, converted or refused, and the new tracks belong to its context.
    if (!m_packet || !m_frame || !m_output.open(m_plan.muxer, m_plan.brand, fd, error))
        return Failure::library(error);
    if (std::optional<Failure> failure = addStreams())
        return failure;
    if (!m_output.start(error))
        return Failure::library(error);
    int code = 0;
    while (!m_job.cancelled) {
        code = av_read_frame(m_input, m_packet.get());
        if (code < 0)
            break;
        // Progress and the packet count come before handle, which rewrites a copied packet's
        // stream index and times and gives its data away.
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
    // Decoders, resamplers and encoders may still hold the last frames, which must reach the muxer
    // before it finishes.
    if ((code = flush()) < 0)
        return Failure::library(ffmpegError(code));
    if (!m_output.finish(error))
        return Failure::library(error);
    // Reading back needs the finished file; a one-track output was given no copied details to
    // compare.
    return m_plan.oneAudioTrack ? std::nullopt : checkWritten(fd);
}

std::optional<Failure> FFmpegTranscoder::addStreams() {
    m_lanes.resize(m_input->nb_streams);
    m_read.assign(m_input->nb_streams, 0);
    const auto audioTracks =
        std::count_if(m_input->streams, m_input->streams + m_input->nb_streams, [](const AVStream* stream) {
            return stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        });
    if (m_plan.oneAudioTrack && audioTracks > 1)
        return Failure::cannotKeep(ConvertError::exportFailed,
                                   QStringLiteral("%1 holds one audio track, not %2")
                                       .arg(m_plan.name, QString::number(audioTracks)));
    for (unsigned i = 0; i < m_input->nb_streams; ++i)
        if (std::optional<Failure> failure = addStream(int(i)))
            return failure;
    if (!m_plan.oneAudioTrack)
        TrackDetails::copyFileDetails(m_input, m_output.context());
    return std::nullopt;
}

// Every stream is kept, converted to what the container holds, or the export fails with a reason;
// only what no viewer shows (timed data, attached files, a container's own chapter track, which the
// chapters make anew) may stay behind.
std::optional<Failure> FFmpegTranscoder::addStream(int index) {
    const AVStream* in = m_input->streams[index];
    const AVCodecParameters* par = in->codecpar;
    const QString track = QString::number(index + 1);
    const QString codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
    const bool picture = par->codec_type == AVMEDIA_TYPE_VIDEO;
    const bool cover = isCover(in);
    // A sound file's cover is part of it, except in a PCM file, which holds its one track alone.
    const bool wanted =
        m_plan.movie || par->codec_type == AVMEDIA_TYPE_AUDIO || (cover && !m_plan.oneAudioTrack);
    if (in->discard == AVDISCARD_ALL || !wanted)
        return std::nullopt;
    QString error;
    // Stays true for a track of another kind that the container does not take, which is then left
    // behind without failing.
    bool added = true;
    if (picture && (m_plan.remux || cover)) {
        if (!takes(par->codec_id))
            return refuse((cover ? QStringLiteral("the cover picture of track %1 (%2)")
                                 : QStringLiteral("video track %1 (%2)"))
                              .arg(track, codec));
        added = addCopy(index, error);
    } else if (picture) {
        added = m_plan.videoEncoder && addVideo(index, error);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        // Outside a remux just AAC may be copied, and only if the plan says so; an AC-3 track is
        // encoded anew even where the container would take it.
        const bool copy =
            takes(par->codec_id) && (m_plan.remux || (m_plan.copyAac && par->codec_id == AV_CODEC_ID_AAC));
        added = copy ? addCopy(index, error) : m_plan.audioEncoder && addAudio(index, error);
    } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
        // Picture subtitles have no text to convert, so they are either copied or refused.
        const bool text = descriptor && (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
        if (takes(par->codec_id))
            added = addCopy(index, error);
        else if (text && takes(AV_CODEC_ID_MOV_TEXT))
            added = addSubtitle(index, error);
        else
            return refuse(QStringLiteral("subtitle track %1 (%2)").arg(track, codec));
    } else if (takes(par->codec_id)) {
        added = addCopy(index, error);
    }
    if (!added)
        return Failure::library(QStringLiteral("track %1 (%2): %3").arg(track, codec, error));
    if (m_lanes[size_t(index)] && !m_plan.oneAudioTrack)
        describe(*m_lanes[size_t(index)]);
    return std::nullopt;
}

bool FFmpegTranscoder::takes(AVCodecID codec) const {
    // The query answers 1 for yes, 0 for no and a negative code when it cannot tell; not knowing
    // counts as no.
    return codec != AV_CODEC_ID_NONE &&
           avformat_query_codec(m_output.context()->oformat, codec, FF_COMPLIANCE_NORMAL) == 1;
}

Failure FFmpegTranscoder::refuse(const QString& what) const {
    return Failure::cannotKeep(ConvertError::exportFailed,
                               QStringLiteral("%1 can’t hold %2").arg(m_plan.name, what));
}

void FFmpegTranscoder::describe(const Lane& lane) {
    TrackDetails::copyTrackDetails(lane.in, lane.out, std::strcmp(m_plan.muxer, "mov") == 0);
}

bool FFmpegTranscoder::addCopy(int index, QString& error) {
    auto lane = std::make_unique<Lane>();
    lane->in = m_input->streams[index];
    lane->out = avformat_new_stream(m_output.context(), nullptr);
    if (!lane->out || avcodec_parameters_copy(lane->out->codecpar, lane->in->codecpar) < 0) {
        error = QStringLiteral("cannot copy a stream");
        return false;
    }
    // The source's tag belongs to its own container and may be refused here; 0 lets the muxer
    // choose one.
    lane->out->codecpar->codec_tag = 0;
    lane->out->time_base = lane->in->time_base;
    copySideData(lane->in, lane->out);
    // A lane is stored after the last step that can fail, so a slot in use is complete.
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
    encoder->pix_fmt = pixelFormat(m_plan.videoEncoder, decoder->pix_fmt);
    encoder->sample_aspect_ratio = decoder->sample_aspect_ratio;
    // Frames keep the source stream's time units, so their stamps go into the encoder unconverted
    // and uneven frame spacing survives.
    encoder->time_base = lane->in->time_base;
    encoder->framerate = av_guess_frame_rate(m_input, const_cast<AVStream*>(lane->in), nullptr);
    encoder->color_range = decoder->color_range;
    encoder->color_primaries = decoder->color_primaries;
    encoder->color_trc = decoder->color_trc;
    encoder->colorspace = decoder->colorspace;
    encoder->thread_count = 0;
    // Such containers hold the codec's setup in their header instead of in the packets; the flag
    // counts only if set before the encoder opens.
    if (m_output.context()->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "medium", 0);
    av_dict_set_int(&options, "crf", m_plan.crf, 0);
    const bool hevc = m_plan.videoEncoder->id == AV_CODEC_ID_HEVC;
    if (hevc)
        av_dict_set(&options, "x265-params", "log-level=error", 0);
    const int code = avcodec_open2(encoder.get(), m_plan.videoEncoder, &options);
    // Options the encoder did not recognise are still in the dictionary and go with it, without an
    // error.
    av_dict_free(&options);
    // The parameters, setup data included, are complete once the encoder is open, so the track is
    // added after that.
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
    // Decoding does not turn the picture, so a stored rotation has to travel with the track for it
    // to show upright.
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
    // A 44100 Hz source stays at 44100 if the encoder lists it; a rate it does not list is
    // resampled to 48000.
    encoder->sample_rate =
        supportsRate(codec, decoder->sample_rate) ? decoder->sample_rate : kFallbackSampleRate;
    av_channel_layout_copy(&encoder->ch_layout, &layout);
    if (m_plan.audioBitRate > 0)
        encoder->bit_rate = m_plan.audioBitRate;
    // One tick is one sample, which lets nextSample serve as the time stamp.
    encoder->time_base = {1, encoder->sample_rate};
    if (m_output.context()->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    SwrContext* resampler = nullptr;
    // One code runs through these steps: a failure skips the resampler calls that follow, and
    // addEncoded turns it into the error text. The resampler is owned before it is initialised, so
    // it is freed on either path.
    int code = avcodec_open2(encoder.get(), codec, nullptr);
    if (code >= 0)
        code = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                   &layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    lane->resampler.reset(resampler);
    if (code >= 0)
        code = swr_init(resampler);
    lane->fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 1));
    if (code >= 0 && !lane->fifo)
        code = AVERROR(ENOMEM);
    return addEncoded(index, std::move(lane), std::move(encoder), code, error);
}

bool FFmpegTranscoder::addSubtitle(int index, QString& error) {
    auto lane = std::make_unique<Lane>();
    lane->in = m_input->streams[index];
    lane->decoder = openDecoder(lane->in);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MOV_TEXT);
    CodecPtr encoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!lane->decoder || !encoder) {
        error = QStringLiteral("cannot convert the subtitles");
        return false;
    }
    // The styles the decoder read, for the encoder to map its own.
    const AVCodecContext* decoder = lane->decoder.get();
    if (decoder->subtitle_header_size > 0) {
        // Allocated with FFmpeg's allocator because the encoder context frees it, and one byte
        // longer so the text ends in a zero.
        encoder->subtitle_header =
            static_cast<uint8_t*>(av_mallocz(size_t(decoder->subtitle_header_size) + 1));
        if (encoder->subtitle_header) {
            std::copy_n(decoder->subtitle_header, decoder->subtitle_header_size, encoder->subtitle_header);
            encoder->subtitle_header_size = decoder->subtitle_header_size;
        }
    }
    encoder->time_base = AV_TIME_BASE_Q;
    const int code = avcodec_open2(encoder.get(), codec, nullptr);
    return addEncoded(index, std::move(lane), std::move(encoder), code, error);
}

// The output track of an encoder that opened with `code`.
bool FFmpegTranscoder::addEncoded(int index, std::unique_ptr<Lane> lane, CodecPtr encoder, int code,
                                  QString& error) {
    lane->out = code < 0 ? nullptr : avformat_new_stream(m_output.context(), nullptr);
    if (!lane->out || avcodec_parameters_from_context(lane->out->codecpar, encoder.get()) < 0) {
        error = code < 0 ? ffmpegError(code) : QStringLiteral("cannot add the track");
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
        // The muxer may have settled on other time units when it started, so the track's base is
        // read for the packet at hand.
        av_packet_rescale_ts(packet, lane->in->time_base, lane->out->time_base);
        packet->stream_index = lane->out->index;
        packet->pos = -1;
        // This call takes over the packet's data, also when it fails.
        return av_interleaved_write_frame(m_output.context(), packet);
    }
    if (lane->in->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
        return takeSubtitle(*lane, packet);
    return decode(*lane, packet);
}

// One cue at a time, timed as FFmpeg's own tool times it: its start folded into the time stamp.
int FFmpegTranscoder::takeSubtitle(Lane& lane, const AVPacket* packet) {
    AVSubtitle cue{};
    int got = 0;
    int code = avcodec_decode_subtitle2(lane.decoder.get(), &cue, &got, const_cast<AVPacket*>(packet));
    // An unreadable packet, or one that completes no cue, is passed over without ending the run.
    if (code == AVERROR_INVALIDDATA || (code >= 0 && !got))
        return 0;
    if (code < 0)
        return code;
    if (cue.pts == AV_NOPTS_VALUE)
        cue.pts = av_rescale_q(packet->pts, lane.in->time_base, AV_TIME_BASE_Q);
    // A cue stamped 10 s and shown from 500 to 2500 ms becomes one stamped 10.5 s, lasting 2000
    // ms.
    cue.pts += av_rescale_q(cue.start_display_time, {1, 1000}, AV_TIME_BASE_Q);
    cue.end_display_time -= cue.start_display_time;
    cue.start_display_time = 0;
    PacketPtr out(av_packet_alloc());
    code = out ? av_new_packet(out.get(), kSubtitleBuffer) : AVERROR(ENOMEM);
    // On success the code is the number of bytes written, to which the packet is then cut.
    if (code >= 0)
        code = avcodec_encode_subtitle(lane.encoder.get(), out->data, out->size, &cue);
    if (code >= 0) {
        av_shrink_packet(out.get(), code);
        out->pts = out->dts = av_rescale_q(cue.pts, AV_TIME_BASE_Q, lane.out->time_base);
        out->duration = av_rescale_q(cue.end_display_time, {1, 1000}, lane.out->time_base);
        out->stream_index = lane.out->index;
        code = av_interleaved_write_frame(m_output.context(), out.get());
    }
    avsubtitle_free(&cue);
    return code;
}

int FFmpegTranscoder::decode(Lane& lane, const AVPacket* packet) {
    // A null packet, sent by flush, tells the decoder that nothing more comes, and the loop below
    // then collects what it held back.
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

// A frame that already fits goes straight on; others pass through the lane's scaler, which is kept
// between frames and made anew if the frame size or format changes midway.
int FFmpegTranscoder::takeVideo(Lane& lane, AVFrame* frame) {
    AVCodecContext* encoder = lane.encoder.get();
    // The decoder's best guess fills in where the source left a frame without a time stamp.
    frame->pts = frame->best_effort_timestamp;
    // Clears the source's frame type, which would otherwise steer the encoder's choice of key
    // frames.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (frame->width == encoder->width && frame->height == encoder->height &&
        frame->format == encoder->pix_fmt)
        return encode(lane, frame);
    // Scaled only when the size or pixel format differ.
    lane.scaler.reset(sws_getCachedContext(lane.scaler.release(), frame->width, frame->height,
                                           AVPixelFormat(frame->format), encoder->width, encoder->height,
                                           encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    // One target picture is made at the first scaled frame and reused; the encoder's size does not
    // change.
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
    // The encoder may still refer to the picture sent before; making it writable gives this frame
    // its own buffer then, instead of painting over that one.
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
    // An upper bound that counts what the resampler still holds. A null frame adds no input and
    // asks for that remainder.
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
        // The samples are one block hanging from data[0] and the list of channel pointers is a
        // second, so both are freed.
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
    // The plan's chunk wins, then the size the encoder asks for, then 1024 for one that names no
    // size.
    const int frameSize = m_plan.audioChunk > 0     ? m_plan.audioChunk
                          : encoder->frame_size > 0 ? encoder->frame_size
                                                    : kDefaultChunk;
    // With frames of 1024 and 2500 samples queued, two frames go out and 452 wait; at the end
    // those 452 form a last short frame.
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
        // Time is counted from the samples sent: 0, then 1024, then 2048 for frames of 1024.
        chunk->pts = lane.nextSample;
        lane.nextSample += chunk->nb_samples;
        if ((code = encode(lane, chunk.get())) < 0)
            return code;
    }
    return 0;
}

int FFmpegTranscoder::encode(Lane& lane, AVFrame* frame) {
    // A null frame makes the encoder give up what it buffered; the loop ends with EOF then, and
    // with EAGAIN while more input is due.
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
        // Copied streams hold nothing back, and subtitle cues are written as they come.
        if (!lane || !lane->encoder || lane->in->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            continue;
        // The order follows the data: decoder, then resampler and queue, then encoder, which takes
        // no more frames once it has been told to end.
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

// A file cut short reads to its end without an error; its index still counts every packet. (Of
// sound and picture only: a subtitle track's index counts the empty cues its demuxer skips.)
bool FFmpegTranscoder::endedEarly() const {
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        const Lane* lane = m_lanes[i].get();
        const bool media = lane && (lane->in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ||
                                    lane->in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO);
        // An index of 300 packets with 250 read means the end is missing; a count of 0 means the
        // source gives none, and the track is not judged.
        if (media && lane->in->nb_frames > 0 && m_read[i] < lane->in->nb_frames)
            return true;
    }
    return false;
}

void FFmpegTranscoder::report(const AVPacket* packet) {
    const AVStream* stream = m_input->streams[packet->stream_index];
    if (!m_job.progress || m_input->duration <= 0 || packet->pts == AV_NOPTS_VALUE)
        return;
    // Times count from the track's start: start 10 s, packet at 15 s and a duration of 20 s report
    // 0.25. The clamp catches values outside 0 to 1, such as a track running past the stated
    // duration.
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const double at = double(av_rescale_q(packet->pts - start, stream->time_base, AV_TIME_BASE_Q));
    m_job.progress(std::clamp(at / double(m_input->duration), 0.0, 1.0));
}

std::optional<Failure> FFmpegTranscoder::checkWritten(int fd) const {
    AVFormatContext* raw = nullptr;
    // Opening through /proc gives a separate file position and needs no name, so the position of
    // fd is untouched.
    const QByteArray path = QStringLiteral("/proc/self/fd/%1").arg(fd).toUtf8();
    if (avformat_open_input(&raw, path.constData(), nullptr, nullptr) < 0)
        return Failure::library(QStringLiteral("the output cannot be read back"));
    const InputPtr written(raw);
    // The MPEG-4 family keeps a cover as a tag, read back after the tracks: tracks and covers are
    // matched each in their order.
    std::vector<const AVStream*> tracks;
    bool coverWritten = false;
    for (unsigned i = 0; i < written->nb_streams; ++i) {
        if (isCover(written->streams[i]))
            coverWritten = true;
        else
            tracks.push_back(written->streams[i]);
    }
    // Output tracks were created in lane order, so the n-th lane that is no cover answers to the
    // n-th track read back. With input 1 left out, inputs 0 and 2 are compared with tracks 0 and
    // 1.
    size_t track = 0;
    for (const auto& lane : m_lanes) {
        if (!lane)
            continue;
        // A cover's description has no place in these containers; the picture has.
        if (isCover(lane->in)) {
            if (!coverWritten)
                return refuse(QStringLiteral("the cover picture of track %1").arg(lane->in->index + 1));
            continue;
        }
        if (track >= tracks.size())
            return refuse(QStringLiteral("track %1").arg(lane->in->index + 1));
        const QString lost = TrackDetails::lostDetail(lane->in, tracks[track++], m_plan.name);
        if (!lost.isEmpty())
            return Failure::cannotKeep(ConvertError::exportFailed, lost);
    }
    const QString lost = TrackDetails::lostFileDetail(m_input, written.get(), m_plan.name);
    if (!lost.isEmpty())
        return Failure::cannotKeep(ConvertError::exportFailed, lost);
    return std::nullopt;
}
