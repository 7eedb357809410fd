/*
 * Runs the recorder with the real PulseAudio capture and the real clock. Where sound is needed, a
 * test starts its own server, plays speech clips into a test microphone and the speakers, and
 * reads the resulting files back to measure how much of them is audible. The other tests take away
 * the microphone, the server or the disk space and check the error and what is left. The cache
 * folder has to be set in the environment before a recorder is built, since the capture files go
 * beneath it.
 */
#include "tools/smart-notes/MeetingRecorder.h"

#include "platform/audio/PulseAudioCapture.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/clock/SystemSessionClock.h"
#include "support/Eventually.h"
#include "support/PulseAudioServer.h"
#include "support/SmallFileSystem.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sndfile.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The clips belong to the pocketsphinx test data and have to be installed on the machine running
// these tests.
const QString kSpeech = "/usr/share/pocketsphinx/test/data/librivox/";

// The zeros are what a file that cannot be opened yields, so such a file fails the checks on
// format and loudness.
struct Recorded {
    int format = 0;
    int channels = 0;
    int rate = 0;
    double seconds = 0;
    double loudSeconds = 0; // time whose level is well above silence
};

// Opens the file with libsndfile, takes format and length from its header, then reads all samples
// to add up the loud time.
Recorded readBack(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    Recorded recorded{info.format, info.channels, info.samplerate,
                      static_cast<double>(info.frames) / info.samplerate, 0};
    // Level per 10-ms block.
    const sf_count_t block = info.samplerate / 100;
    std::vector<float> samples(block * info.channels);
    sf_count_t read = 0;
    // A short read ends the loop, so a last piece of less than 10 ms is not counted.
    while ((read = sf_readf_float(file, samples.data(), block)) == block) {
        double sum = 0;
        for (float sample : samples)
            sum += double(sample) * sample;
        // Root mean square over all channels of the block, on a scale where full level is 1. A
        // hundred blocks above 0.01 make one loud second.
        if (std::sqrt(sum / samples.size()) > 0.01)
            recorded.loudSeconds += 0.01;
    }
    sf_close(file);
    return recorded;
}

// Takes the rate from the text of pactl info: a specification of "s16le 2ch 44100Hz" gives 44100.
// Without a match the result is -1, which no recording can equal.
int serverRate(const PulseAudioServer& server) {
    const QRegularExpressionMatch match =
        QRegularExpression("Default Sample Specification: \\S+ \\d+ch (\\d+)Hz")
            .match(server.pactl({"info"}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Starts the recorder; someone speaks into the microphone while the meeting's other side plays
// through the speakers, to the end of both clips.
void recordBothSides(const PulseAudioServer& server, MeetingRecorder& recorder, const SessionClock& clock) {
    ASSERT_EQ(recorder.startMic(), std::nullopt);
    ASSERT_EQ(recorder.startSystem(), std::nullopt);
    // Set once both streams run; the length of the meeting counts from here.
    recorder.setStartedAt(clock.monotonicNow());
    const auto mic =
        server.play(kSpeech + "sense_and_sensibility_01_austen_64kb-0880.wav", "quinble_test_mic");
    // Started before the first clip is waited for, so both sides sound at the same time. No device
    // is named here, so the clip goes to the default output.
    const auto speakers = server.play(kSpeech + "sense_and_sensibility_01_austen_64kb-0930.wav");
    ASSERT_TRUE(mic->waitForFinished(60000));
    ASSERT_TRUE(speakers->waitForFinished(60000));
    ASSERT_EQ(mic->exitCode(), 0);
    ASSERT_EQ(speakers->exitCode(), 0);
}

TEST(MeetingRecorderCaptureTest, RecordsTheMicrophoneAndWhatTheSpeakersPlayIntoTwoFiles) {
    // Declared first and so removed last, after the recorder and its files are done with.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    PulseAudioServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.addMicrophone());
    PulseAudioConnection connection;
    PulseAudioCapture capture(connection);
    SystemSessionClock clock;

    // Declared after the capture and the clock it is given, so it is destroyed before them. The
    // other tests keep this order too.
    MeetingRecorder recorder(capture, clock);
    ASSERT_NO_FATAL_FAILURE(recordBothSides(server, recorder, clock));
    const MeetingRecorder::Output output = recorder.stop();

    // The URLs are optional, and both are dereferenced below.
    ASSERT_TRUE(output.micURL && output.systemURL);
    EXPECT_GT(output.duration, 2.9);
    const Recorded you = readBack(*output.micURL);
    const Recorded them = readBack(*output.systemURL);
    EXPECT_EQ(you.format, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    EXPECT_EQ(them.format, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    EXPECT_EQ(them.channels, 2);
    // Compared with the server's own rate rather than a fixed number: the system audio is stored
    // at the rate the server runs at.
    EXPECT_EQ(them.rate, serverRate(server));
    // Each clip holds about two seconds of voiced speech.
    EXPECT_GT(you.loudSeconds, 1.0) << you.seconds;
    EXPECT_GT(them.loudSeconds, 1.0) << them.seconds;
}

// With no microphone the server's default source is what the speakers play: that is no microphone.
TEST(MeetingRecorderCaptureTest, ASpeakersMonitorIsNeverTheMicrophone) {
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    PulseAudioServer server;
    ASSERT_TRUE(server.start());
    server.pactl({"set-default-source", "quinble_test_sink.monitor"});
    // Confirms that the monitor really became the default source. Otherwise the error below could
    // come about for another reason.
    ASSERT_EQ(server.pactl({"get-default-source"}).trimmed(), "quinble_test_sink.monitor");
    PulseAudioConnection connection;
    PulseAudioCapture capture(connection);
    SystemSessionClock clock;

    MeetingRecorder recorder(capture, clock);
    const std::optional<MeetingRecorder::Error> mic = recorder.startMic();
    ASSERT_TRUE(mic.has_value());
    EXPECT_EQ(mic->domain, "PulseAudio");
    EXPECT_EQ(mic->description, "No microphone was found.");
    // The search for a microphone failed before a file was made, so there is none to report.
    EXPECT_EQ(recorder.stop().micURL, std::nullopt);
}

TEST(MeetingRecorderCaptureTest, WithoutASoundServerNeitherCaptureStarts) {
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", dir.path().toLocal8Bit());
    // Points PulseAudio clients at a socket path in the fresh folder where nothing listens, so a
    // server already running on the machine is not used instead.
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("no-server")).toLocal8Bit());
    PulseAudioConnection connection;
    PulseAudioCapture capture(connection);
    SystemSessionClock clock;

    MeetingRecorder recorder(capture, clock);
    const std::optional<MeetingRecorder::Error> mic = recorder.startMic();
    ASSERT_TRUE(mic.has_value());
    EXPECT_EQ(mic->domain, "PulseAudio");
    EXPECT_EQ(mic->description, "Couldn’t reach the sound server (Connection refused).");
    const std::optional<MeetingRecorder::Error> system = recorder.startSystem();
    ASSERT_TRUE(system.has_value());
    // The same code as for a default output without a monitor: with no server there is no output
    // to find.
    EXPECT_EQ(system->code, 10);
    const MeetingRecorder::Output output = recorder.stop();
    EXPECT_EQ(output.micURL, std::nullopt);
    EXPECT_EQ(output.systemURL, std::nullopt);
}

// The disk under the capture folder fills, or the sound server dies, while someone speaks: the first
// failure is said and logged, nothing more is written, and the files keep the speech recorded before.
TEST(MeetingRecorderCaptureTest, AFailureMidRecordingIsSaidAndWhatWasRecordedIsKept) {
    struct Failure {
        const char* name;
        std::function<void(PulseAudioServer&, SmallFileSystem&)> cause;
        // A piece of a regular expression. Either stream may be the first to notice the failure,
        // so both wordings are accepted.
        const char* reason;
    };
    const std::vector<Failure> failures{
        {"the disk fills", [](PulseAudioServer&, SmallFileSystem& disk) { disk.fill(); },
         "couldn’t write the (system|microphone) audio \\(No space left on device\\)"},
        {"the sound server dies", [](PulseAudioServer& server, SmallFileSystem&) { server.crash(); },
         "the sound server ended the (system-audio|microphone) stream \\(Connection terminated\\)"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        // New for each case, so the count of logged errors at the end covers this case alone.
        TempLogFolder log;
        QDir().mkpath(log.folder());
        // Small enough to fill quickly, yet roomy for the clips: stereo float audio at 48 kHz
        // takes 384,000 bytes a second, so 32 MiB would hold about 87 seconds of it.
        SmallFileSystem disk(32 * 1024 * 1024);
        ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs here: " << disk.error().toStdString();
        qputenv("XDG_CACHE_HOME", disk.path().toLocal8Bit());
        PulseAudioServer server;
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(server.addMicrophone());
        PulseAudioConnection connection;
        PulseAudioCapture capture(connection);
        SystemSessionClock clock;

        MeetingRecorder recorder(capture, clock);
        ASSERT_NO_FATAL_FAILURE(recordBothSides(server, recorder, clock));
        QThread::msleep(300); // the last blocks reach the files
        // Nothing has failed so far, so whatever is reported next comes from the cause triggered
        // below.
        EXPECT_EQ(recorder.failure(), std::nullopt);

        failure.cause(server, disk);
        // The failure shows up only when a stream next writes or learns that the server is gone,
        // hence the polling for up to five seconds.
        ASSERT_TRUE(eventually([&] { return recorder.failure().has_value(); }, 5s));
        // Anchored at both ends, so the whole message is checked and not just the reason in it.
        const QRegularExpression said(QString("^Recording stopped: ") + failure.reason +
                                      "\\. What was recorded until then is kept\\.$");
        EXPECT_TRUE(said.match(*recorder.failure()).hasMatch()) << recorder.failure()->toStdString();
        EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Smart Notes: " + *recorder.failure()))
            << TempLogFolder::loggedText().toStdString();
        // Room again, or a server again: still nothing more is written.
        disk.free();
        // Taken after the failure was reported. Growth during the following half second would mean
        // that blocks are still being written.
        const qint64 micBytes = QFileInfo(recorder.micURL()).size();
        QThread::msleep(500);
        EXPECT_EQ(QFileInfo(recorder.micURL()).size(), micBytes);

        const MeetingRecorder::Output output = recorder.stop();
        ASSERT_TRUE(output.micURL && output.systemURL);
        const Recorded you = readBack(*output.micURL);
        const Recorded them = readBack(*output.systemURL);
        EXPECT_GT(you.loudSeconds, 1.0) << you.seconds;
        EXPECT_GT(them.loudSeconds, 1.0) << them.seconds;
        // The meeting's length is what the files hold, not the time until the stop.
        EXPECT_NEAR(output.duration, std::max(you.seconds, them.seconds), 0.2);
        // The cause hits both streams, but only the first failure may be logged.
        EXPECT_EQ(TempLogFolder::loggedText().count("[ERROR] Smart Notes: Recording stopped: "), 1);
    }
}

} // namespace
