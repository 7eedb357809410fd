/*
 * Checks AudioFileReader against tones that libsndfile writes into a temporary folder. writeTone
 * picks rate, channels and format, and the decoded samples are judged by their count for duration,
 * by upward zero crossings for pitch and by their peak for level. A second test holds block-wise
 * reads against readAll sample for sample. The last one asks for failures that leave a message.
 */
#include "ml/audio/AudioFileReader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace {

// A tone of `hz` in the first channel only, silence in the others.
std::string writeTone(const QTemporaryDir& dir, const char* name, int rate, int channels, int format,
                      double seconds, double hz) {
    const std::string path = dir.filePath(name).toStdString();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = std::size_t(seconds * rate);
    std::vector<float> samples(frames * std::size_t(channels), 0.0f);
    // Samples are interleaved, so i * channels is the first channel of frame i. The other channels
    // keep the zeros the vector was made with, which is why averaging n channels divides the 0.8
    // peak by n: four channels leave 0.2.
    for (std::size_t i = 0; i < frames; ++i)
        samples[i * std::size_t(channels)] =
            float(0.8 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    // The count is in frames, not in single samples. sf_close completes the file, so it has to
    // come before a reader opens the path.
    sf_writef_float(file, samples.data(), sf_count_t(frames));
    sf_close(file);
    return path;
}

// Counts one crossing per period of a tone. A tone that starts at exactly 0 adds nothing there,
// since a negative sample must come first.
int upwardCrossings(const std::vector<float>& samples) {
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
    return crossings;
}

// Largest magnitude in the half-open range from..to; `to` must not lie past the end of the
// samples.
float peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float top = 0;
    for (std::size_t i = from; i < to; ++i)
        top = std::max(top, std::abs(samples[i]));
    return top;
}

// Whatever the file's rate and channels, the reader gives the channels' average at the rate asked:
// same length in time, same pitch.
TEST(AudioFileReaderTest, AveragesTheChannelsAndResamples) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        int rate;
        int channels;
        int format;
        float level; // the tone's peak after averaging
    } cases[] = {
        {"capture.caf", 48000, 2, SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.4f},
        {"mic.caf", 44100, 1, SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.8f},
        {"already.wav", 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.8f},
        {"four.wav", 22050, 4, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.2f},
    };
    for (const auto& c : cases) {
        const std::string path = writeTone(dir, c.name, c.rate, c.channels, c.format, 2.0, 440);
        std::string error;
        const auto samples = AudioFileReader::readAll(path, 16000, &error);
        ASSERT_TRUE(samples) << c.name << ": " << error;
        // 2 s at 16000 Hz are 32000 samples, and 440 Hz over 2 s rises through zero 880 times. The
        // peak leaves out about 1000 samples at each end, so what resampling does at the edges
        // does not count.
        EXPECT_NEAR(double(samples->size()), 32000, 16) << c.name;
        EXPECT_NEAR(upwardCrossings(*samples), 880, 2) << c.name;
        EXPECT_NEAR(peak(*samples, 1000, 31000), c.level, 0.02) << c.name;
    }
}

// Small reads give exactly what one large read gives: nothing is lost or repeated between blocks.
TEST(AudioFileReaderTest, ReadsInAnyBlockSizeAlike) {
    QTemporaryDir dir;
    const std::string path = writeTone(dir, "tone.caf", 48000, 2, SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1.3, 300);
    std::string error;
    const auto whole = AudioFileReader::readAll(path, 16000, &error);
    ASSERT_TRUE(whole);
    // From a single sample at a time up to more than the whole result, which is about 20800
    // samples (1.3 s at 16000 Hz).
    for (std::size_t block : {1u, 7u, 1000u, 100000u}) {
        auto reader = AudioFileReader::open(path, 16000, &error);
        ASSERT_TRUE(reader);
        std::vector<float> pieces;
        std::vector<float> buffer(block);
        // A count of 0 ends the loop; the error must then be empty, which tells the end of the
        // file from a failure.
        while (std::size_t got = reader->read(buffer.data(), block))
            pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got));
        EXPECT_TRUE(reader->error().empty());
        EXPECT_EQ(pieces, *whole) << block;
    }
}

TEST(AudioFileReaderTest, RefusesWhatItCannotRead) {
    QTemporaryDir dir;
    std::string error;
    EXPECT_FALSE(AudioFileReader::open(dir.filePath("missing.caf").toStdString(), 16000, &error));
    EXPECT_FALSE(error.empty());
    const std::string tone = writeTone(dir, "tone.wav", 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.1, 440);
    // Cleared so that the message of the missing file cannot satisfy the next check. The tone
    // itself is readable, which leaves the rate of 0 as the reason to refuse.
    error.clear();
    EXPECT_FALSE(AudioFileReader::open(tone, 0, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
