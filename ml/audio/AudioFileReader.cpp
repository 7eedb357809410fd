/*
 * Decodes a sound file block by block into averaged mono samples and hands them out at the
 * requested rate. Opening sets up the decoder and, only when the rates differ, a converter. Each
 * read drains the current mono block and refills it when it is used up, passing the samples
 * through the converter or copying them directly. Position, leftover samples and converter state
 * live in one Impl between calls, so reads continue where the last one stopped and one reader must
 * not be used from two threads at once.
 */
#include "ml/audio/AudioFileReader.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>

namespace {

// Counted in frames, not floats: a stereo block takes 16384 floats.
constexpr std::size_t kBlockFrames = 8192;

} // namespace

struct AudioFileReader::Impl {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    SRC_STATE* resampler = nullptr; // none when the file already has the output rate
    double ratio = 1;
    std::vector<float> frames; // interleaved, as read
    std::vector<float> mono;   // averaged, waiting to be resampled or handed out
    // The first sample of `mono` not yet used; equal to its size when the block is spent, which is
    // also the state before the first refill.
    std::size_t monoOffset = 0;
    bool endOfInput = false; // the file is read to its end
    bool drained = false;    // and the converter has given out all it holds

    // Either handle may still be null, because open() drops a partly built Impl when a step fails.
    ~Impl() {
        if (resampler)
            src_delete(resampler);
        if (file)
            sf_close(file);
    }
};

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path, int outputRate,
                                                       std::string* error) {
    if (outputRate <= 0) {
        *error = "output rate must be positive";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->file = sf_open(path.c_str(), SFM_READ, &impl->info);
    if (!impl->file) {
        *error = sf_strerror(nullptr);
        return nullptr;
    }
    if (impl->info.channels <= 0 || impl->info.samplerate <= 0) {
        *error = "the file has no channels or no rate";
        return nullptr;
    }
    if (impl->info.samplerate != outputRate) {
        int code = 0;
        // The fastest band-limited converter: far beyond what a recogniser's front end resolves.
        impl->resampler = src_new(SRC_SINC_FASTEST, 1, &code);
        if (!impl->resampler) {
            *error = src_strerror(code);
            return nullptr;
        }
        // Output rate over input rate, as libsamplerate expects: 48000 Hz to 16000 Hz gives 1/3.
        impl->ratio = double(outputRate) / impl->info.samplerate;
    }
    impl->frames.resize(kBlockFrames * std::size_t(impl->info.channels));
    return std::unique_ptr<AudioFileReader>(new AudioFileReader(std::move(impl)));
}

AudioFileReader::AudioFileReader(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}

AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::refill() {
    Impl& d = *m_impl;
    const sf_count_t got = sf_readf_float(d.file, d.frames.data(), kBlockFrames);
    // A short block means either the end or a failure, and only sf_error tells them apart. A file
    // of exactly 8192 frames fills the first block, and its end is found by a second read that
    // gets 0.
    if (got < sf_count_t(kBlockFrames)) {
        d.endOfInput = true;
        if (sf_error(d.file) != SF_ERR_NO_ERROR) {
            m_error = sf_strerror(d.file);
            return false;
        }
    }
    const int channels = d.info.channels;
    d.mono.resize(std::size_t(got));
    d.monoOffset = 0;
    for (sf_count_t i = 0; i < got; ++i) {
        const float* frame = d.frames.data() + i * channels;
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += frame[c];
        d.mono[std::size_t(i)] = sum / float(channels);
    }
    return true;
}

// Loops until `max` samples are written, the input is exhausted or a step fails. On a failure the
// samples already written are still counted, and the reason is kept in m_error.
std::size_t AudioFileReader::read(float* out, std::size_t max) {
    Impl& d = *m_impl;
    std::size_t done = 0;
    while (done < max) {
        if (d.monoOffset == d.mono.size()) {
            if (!d.endOfInput) {
                if (!refill())
                    break;
                // Checks again, since the refill may have brought no frames and only marked the
                // end.
                continue;
            }
            // Without a converter the end of the file is the end of the output. With one, the loop
            // goes on with empty input until its remaining samples are out.
            if (!d.resampler || d.drained)
                break;
        }
        if (!d.resampler) {
            const std::size_t n = std::min(max - done, d.mono.size() - d.monoOffset);
            std::copy_n(d.mono.data() + d.monoOffset, n, out + done);
            d.monoOffset += n;
            done += n;
            continue;
        }
        SRC_DATA data{};
        data.data_in = d.mono.data() + d.monoOffset;
        data.input_frames = long(d.mono.size() - d.monoOffset);
        data.data_out = out + done;
        data.output_frames = long(max - done);
        data.end_of_input = d.endOfInput ? 1 : 0;
        data.src_ratio = d.ratio;
        if (const int code = src_process(d.resampler, &data)) {
            m_error = src_strerror(code);
            break;
        }
        // The converter may take only part of the input when `out` fills up; the offset keeps the
        // rest for the next pass or call.
        d.monoOffset += std::size_t(data.input_frames_used);
        done += std::size_t(data.output_frames_gen);
        // At the end of input the converter empties its filter; no more output then means it is done.
        if (d.endOfInput && d.monoOffset == d.mono.size() && data.output_frames_gen == 0)
            d.drained = true;
    }
    return done;
}

std::unique_ptr<std::vector<float>> AudioFileReader::readAll(const std::string& path, int outputRate,
                                                             std::string* error) {
    std::unique_ptr<AudioFileReader> reader = open(path, outputRate, error);
    if (!reader)
        return nullptr;
    auto samples = std::make_unique<std::vector<float>>();
    std::size_t got = 0;
    // Grows by a block, then shrinks to what arrived. 10000 samples come as 8192, 1808 and 0, and
    // the 0 ends the loop.
    do {
        const std::size_t size = samples->size();
        samples->resize(size + kBlockFrames);
        got = reader->read(samples->data() + size, kBlockFrames);
        samples->resize(size + got);
    } while (got > 0);
    // A failed read also ends the loop, so the error decides whether the samples are the whole
    // file or are discarded.
    if (!reader->error().empty()) {
        *error = reader->error();
        return nullptr;
    }
    return samples;
}
