/*
 * Turns a recording into 16 kHz mono samples that the caller takes in pieces of any size. A read
 * first decodes blocks until enough samples wait in a shared queue, then removes its piece from
 * the front, so what a block yields beyond the request serves the next read. Files at another rate
 * pass through a converter that keeps its state from block to block. Blocks therefore have to go
 * through in file order, with the end announced once the file gives no more frames.
 */
#include "ml/audio/SpeechAudio.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>

namespace {

constexpr sf_count_t kBlockFrames = 8192;
// More channels than any capture has; bounds the block buffer.
constexpr int kMaxChannels = 64;

// The class keeps both library handles as void*, so its header needs neither library's; these two
// casts restore the types.
SNDFILE* sndfile(void* file) {
    return static_cast<SNDFILE*>(file);
}
SRC_STATE* state(void* resampler) {
    return static_cast<SRC_STATE*>(resampler);
}

} // namespace

std::unique_ptr<SpeechAudio> SpeechAudio::open(const std::string& path, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        *error = "cannot read the recording: " + std::string(sf_strerror(nullptr));
        return nullptr;
    }
    // The rate limits also bound the conversion ratio, from 16 at 1000 Hz down to 1/48 at 768000
    // Hz, and with it the output buffer in resample().
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1000 ||
        info.samplerate > 768000) {
        // No object owns the file yet, so each failure from here on closes it by hand.
        sf_close(file);
        *error = "the recording has an unusable format";
        return nullptr;
    }
    SRC_STATE* resampler = nullptr;
    if (info.samplerate != kRate) {
        int failure = 0;
        resampler = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &failure);
        if (!resampler) {
            sf_close(file);
            *error = "cannot resample the recording: " + std::string(src_strerror(failure));
            return nullptr;
        }
    }
    return std::unique_ptr<SpeechAudio>(new SpeechAudio(file, info.channels, info.samplerate, resampler));
}

SpeechAudio::SpeechAudio(void* file, int channels, int rate, void* resampler)
    : m_file(file)
    , m_resampler(resampler)
    , m_channels(channels)
    , m_ratio(double(kRate) / rate) {}

SpeechAudio::~SpeechAudio() {
    if (m_resampler)
        src_delete(state(m_resampler));
    sf_close(sndfile(m_file));
}

bool SpeechAudio::read(std::size_t count, std::vector<float>* samples, std::string* error) {
    if (!fill(count, error))
        return false;
    // Fewer than `count` samples are ready only when the file has ended; after that the result is
    // empty and the call still succeeds.
    const std::size_t taken = std::min(count, m_ready.size());
    samples->assign(m_ready.begin(), m_ready.begin() + std::ptrdiff_t(taken));
    m_ready.erase(m_ready.begin(), m_ready.begin() + std::ptrdiff_t(taken));
    return true;
}

bool SpeechAudio::fill(std::size_t count, std::string* error) {
    std::vector<float> frames(static_cast<std::size_t>(kBlockFrames * m_channels));
    std::vector<float> mono(static_cast<std::size_t>(kBlockFrames));
    while (m_ready.size() < count && !m_ended) {
        const sf_count_t got = sf_readf_float(sndfile(m_file), frames.data(), kBlockFrames);
        if (got < 0 || sf_error(sndfile(m_file)) != SF_ERR_NO_ERROR) {
            *error = "cannot read the recording: " + std::string(sf_strerror(sndfile(m_file)));
            return false;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < m_channels; ++c)
                sum += frames[std::size_t(i * m_channels + c)];
            mono[std::size_t(i)] = sum / float(m_channels);
        }
        // Only a read of no frames marks the end. A last block of 100 frames is therefore
        // converted as an ordinary one, and the next, empty pass tells the converter to give out
        // its tail.
        m_ended = got == 0;
        if (!m_resampler)
            m_ready.insert(m_ready.end(), mono.begin(), mono.begin() + got);
        else if (!resample(mono.data(), long(got), m_ended, error))
            return false;
    }
    return true;
}

bool SpeechAudio::resample(const float* input, long frames, bool last, std::string* error) {
    // Room for one converted block plus a margin: 48000 Hz gives 2730 + 256 = 2986 samples. If
    // more comes out, the loop takes it in further rounds.
    std::vector<float> output(std::size_t(double(kBlockFrames) * m_ratio) + 256);
    SRC_DATA data{};
    data.data_in = input;
    data.input_frames = frames;
    data.src_ratio = m_ratio;
    data.end_of_input = last ? 1 : 0;
    // The converter keeps a tail of each block; at the end it is drained until it gives nothing.
    while (true) {
        data.data_out = output.data();
        data.output_frames = long(output.size());
        if (const int failure = src_process(state(m_resampler), &data)) {
            *error = "cannot resample the recording: " + std::string(src_strerror(failure));
            return false;
        }
        m_ready.insert(m_ready.end(), output.begin(), output.begin() + data.output_frames_gen);
        // No input used and no output given means the converter is finished; without this test the
        // final drain would never end.
        const bool stuck = data.input_frames_used == 0 && data.output_frames_gen == 0;
        data.data_in += data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        // Before the end, the block is done once its input is used up; what the converter still
        // holds comes out with later blocks.
        if (stuck || (data.input_frames == 0 && !last))
            return true;
    }
}
