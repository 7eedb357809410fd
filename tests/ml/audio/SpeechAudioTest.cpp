/*
 * Checks that SpeechAudio turns recordings into 16 kHz mono, read piece by piece. writeTone stores
 * a 440-Hz tone as a float CAF file and can hand back the samples it wrote; readAll drains an open
 * SpeechAudio and joins the pieces. A file already at 16 kHz mono must come back bit for bit,
 * while other files are judged by length, loudness and pitch. Input that cannot be read must give
 * no object and a message with a fixed beginning.
 */
#include "ml/audio/SpeechAudio.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace {

// A tone on each channel, written as the recorder writes its files.
std::string writeTone(const QTemporaryDir& dir, int rate, int channels, double seconds,
                      std::vector<float>* written = nullptr) {
    // Rate and channels are part of the name, so files of different shapes can share one folder.
    const std::string path =
        dir.filePath(QStringLiteral("tone-%1-%2.caf").arg(rate).arg(channels)).toStdString();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    const auto frames = sf_count_t(seconds * rate);
    std::vector<float> samples(std::size_t(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) // 440 Hz, louder on the first channel
            samples[std::size_t(i * channels + c)] =
                float((c == 0 ? 0.6 : 0.2) * std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
    EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    sf_close(file);
    // The samples are handed over interleaved, so they can be compared directly with the decoded
    // audio only for a single channel.
    if (written)
        *written = samples;
    return path;
}

// Reads until a piece comes back empty or a read fails; a failure shows in the error check after
// the loop. The joined result is right only if read replaces the content of `part` each time.
std::vector<float> readAll(SpeechAudio& audio, std::size_t piece) {
    std::vector<float> all, part;
    std::string error;
    while (audio.read(piece, &part, &error) && !part.empty()) {
        EXPECT_LE(part.size(), piece);
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(error, "");
    return all;
}

TEST(SpeechAudioTest, SixteenKilohertzMonoPassesUnchangedPieceByPiece) {
    QTemporaryDir dir;
    std::vector<float> written;
    const std::string path = writeTone(dir, 16000, 1, 2.3, &written);
    std::string error;
    const auto audio = SpeechAudio::open(path, &error);
    ASSERT_TRUE(audio) << error;
    // 2.3 s are about 36800 samples, so pieces of 10000 do not divide them evenly and the last one
    // is short. The comparison is exact: no resampling or rounding may touch the samples.
    EXPECT_EQ(readAll(*audio, 10000), written) << "pieces cross the decoder's blocks";
}

TEST(SpeechAudioTest, OtherRatesAndChannelsBecomeSixteenKilohertzMono) {
    QTemporaryDir dir;
    for (const int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        std::string error;
        const auto audio = SpeechAudio::open(writeTone(dir, rate, 2, 3.0), &error);
        ASSERT_TRUE(audio) << error;
        const std::vector<float> samples = readAll(*audio, SpeechAudio::kRate);
        EXPECT_NEAR(double(samples.size()), 3.0 * SpeechAudio::kRate, 2.0);
        // The channels' mean: a 440-Hz tone of amplitude 0.4, so its RMS is 0.4/√2 and it crosses
        // zero 880 times a second (the ends left out, where the converter ramps).
        double power = 0;
        int crossings = 0;
        // A tenth of a second is left out at each end. Starting above 0 also keeps samples[i - 1]
        // inside the vector.
        const std::size_t from = 1600, to = samples.size() - 1600;
        for (std::size_t i = from; i < to; ++i) {
            power += double(samples[i]) * samples[i];
            // Counts changes of sign in both directions, hence two per period.
            crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
        }
        const double seconds = double(to - from) / SpeechAudio::kRate;
        // The mean of the squares under the root is the RMS, here about 0.283. Crossings are
        // divided by the time really measured, about 2.8 s of the 3 s.
        EXPECT_NEAR(std::sqrt(power / double(to - from)), 0.4 / std::sqrt(2.0), 0.01);
        EXPECT_NEAR(crossings / seconds, 880.0, 5.0);
    }
}

TEST(SpeechAudioTest, RefusesWhatIsNoRecording) {
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("notes.caf")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a recording at all");
    text.close();
    // One file exists and has the right suffix but holds plain text, the other does not exist;
    // both must be refused with the same beginning of the message.
    for (const std::string& path :
         {text.fileName().toStdString(), dir.filePath("missing.caf").toStdString()}) {
        std::string error;
        EXPECT_EQ(SpeechAudio::open(path, &error), nullptr) << path;
        EXPECT_TRUE(error.starts_with("cannot read the recording")) << error;
    }
}

} // namespace
