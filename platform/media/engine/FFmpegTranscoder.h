#pragma once

#include "platform/media/MediaEngine.h"
#include "platform/media/engine/FFmpegHandles.h"
#include "platform/media/engine/FdOutput.h"

#include <memory>
#include <vector>

// What one export makes of its source's streams.
struct TranscodePlan {
    const char* muxer = "mp4";
    // The MPEG-4 family's major brand, when not the muxer's own.
    const char* brand = nullptr;
    // The container as the user knows it, in a reason: "MP4", "MOV", "WAV", ...
    QString name = QStringLiteral("MP4");
    // A movie keeps its pictures (video, cover pictures) and subtitles; otherwise only its audio.
    bool movie = true;
    // Copy the video as it is (and every other stream the container takes).
    bool remux = false;
    // Re-encodes each video track with this.
    const AVCodec* videoEncoder = nullptr;
    int crf = 23;
    // The box the picture is fitted into, turned to the picture's orientation; 0 × 0 keeps its size.
    int boxWidth = 0;
    int boxHeight = 0;
    // Encodes each audio track with this ...
    const AVCodec* audioEncoder = nullptr;
    // ... unless it is AAC already and this holds: then it is copied.
    bool copyAac = true;
    int64_t audioBitRate = 0;
    // Samples per encoded audio frame; 0: the encoder's own frame size.
    int audioChunk = 0;
    // The container holds one audio track and no track details (PCM files).
    bool oneAudioTrack = false;
};

// One pass over an opened source into the job's output: demux, decode, scale or resample, encode and
// mux, checking the cancel flag between packets.
class FFmpegTranscoder {
public:
    FFmpegTranscoder(AVFormatContext* input, const TranscodePlan& plan, MediaEngine::Job& job);
    ~FFmpegTranscoder();

    std::optional<MediaConverter::Failure> run();

private:
    struct Lane;

    std::optional<MediaConverter::Failure> addStreams();
    std::optional<MediaConverter::Failure> addStream(int index);
    bool takes(AVCodecID codec) const;
    MediaConverter::Failure refuse(const QString& what) const;
    bool addCopy(int index, QString& error);
    bool addVideo(int index, QString& error);
    bool addAudio(int index, QString& error);
    bool addSubtitle(int index, QString& error);
    bool addEncoded(int index, std::unique_ptr<Lane> lane, CodecPtr encoder, int code, QString& error);
    void describe(const Lane& lane);
    int handle(AVPacket* packet);
    int takeSubtitle(Lane& lane, const AVPacket* packet);
    int decode(Lane& lane, const AVPacket* packet);
    int take(Lane& lane, AVFrame* frame);
    int takeVideo(Lane& lane, AVFrame* frame);
    int takeAudio(Lane& lane, AVFrame* frame);
    int drainFifo(Lane& lane, bool all);
    int encode(Lane& lane, AVFrame* frame);
    int flush();
    void report(const AVPacket* packet);
    bool endedEarly() const;
    // Reopens the finished output: the reason when a kept track lost a detail on the way.
    std::optional<MediaConverter::Failure> checkWritten(int fd) const;

    AVFormatContext* m_input;
    TranscodePlan m_plan;
    MediaEngine::Job& m_job;
    FdOutput m_output;
    std::vector<std::unique_ptr<Lane>> m_lanes; // by input stream; null when dropped
    std::vector<int64_t> m_read;                // packets read, by input stream
    PacketPtr m_packet;
    FramePtr m_frame;
};
