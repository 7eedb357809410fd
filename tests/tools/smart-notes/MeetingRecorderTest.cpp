/*
 * Checks the recorder against a fake capture and a fake clock, so that blocks, failures and
 * elapsed time are exactly what the test says. Tests start one or both streams, feed or lose them
 * by source name, stop, and compare the returned output with the files on disk and the log. The
 * last test covers what comes after a crash: the backend collecting capture files that no running
 * recorder holds. The fixture gives each test its own cache folder and log folder.
 */
#include "tools/smart-notes/MeetingRecorder.h"

#include "support/FakeAudioCapture.h"
#include "support/FakeSessionClock.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/smart-notes/CaptureFile.h"
#include "tools/smart-notes/MeetingBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace {

// frames starts at -1 so that a file that cannot be opened differs from a valid one without audio,
// which has 0.
struct SoundInfo {
    int format = 0;
    int channels = 0;
    int rate = 0;
    sf_count_t frames = -1;
};

// A finished capture file of `seconds` of silence at 16 kHz.
void writeCapture(const QString& path, double seconds) {
    RecorderError error;
    const std::unique_ptr<CaptureFile> file = CaptureFile::create(path, {16000, 1}, error);
    ASSERT_TRUE(file) << error.description.toStdString();
    // With one channel a sample is a frame: 0.5 seconds make 8000 of them.
    const std::vector<float> samples(std::size_t(seconds * 16000), 0.0f);
    ASSERT_TRUE(file->write(samples.data(), qsizetype(samples.size())));
}

// Reads only what the header says; the samples themselves are not looked at.
SoundInfo soundInfo(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    sf_close(file);
    return SoundInfo{info.format, info.channels, info.samplerate, info.frames};
}

class MeetingRecorderTest : public ::testing::Test {
protected:
    // Done here and not in a constructor because ASSERT_TRUE needs a function returning void. The
    // environment is set before the test body builds a recorder, which takes its paths from it.
    void SetUp() override {
        ASSERT_TRUE(cache.isValid());
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        QDir().mkpath(log.folder());
    }

    QTemporaryDir cache;
    TempLogFolder log;
    // As fixture members, the capture and the clock outlive the recorders that test bodies create
    // on them.
    FakeAudioCapture capture;
    FakeSessionClock clock;
};

// systemFileMade tells on which side of creating the file the start fails. Without a usable source
// or format (codes 10 and 14) there is no file yet; when the stream itself fails (11 to 13) the
// file is already there.
struct StartFailure {
    const char* name;
    std::function<void(FakeAudioCapture&)> arrange;
    int code;
    const char* text;
    bool systemFileMade;
};

TEST_F(MeetingRecorderTest, SystemStartFailuresComeInOrderWithTheirTextsAndStopKeepsWhatWasMade) {
    const std::vector<StartFailure> cases{
        {"no default sink", [](FakeAudioCapture& c) { c.defaultSink.reset(); }, 10,
         "Couldn’t record the system audio: the sound server has no monitor of a default output.", false},
        {"sink without a monitor", [](FakeAudioCapture& c) { c.monitors.clear(); }, 10,
         "Couldn’t record the system audio: the sound server has no monitor of a default output.", false},
        {"monitor of no usable rate", [](FakeAudioCapture& c) { c.monitors["speakers"].format.rate = 0; }, 14,
         "Couldn’t read the system-audio format.", false},
        {"stream not made",
         [](FakeAudioCapture& c) { c.steps["speakers.monitor"] = AudioCapture::Step::notCreated; }, 11,
         "Couldn’t create the capture device.", true},
        {"stream not connected",
         [](FakeAudioCapture& c) { c.steps["speakers.monitor"] = AudioCapture::Step::notConnected; }, 12,
         "Couldn’t start capture.", true},
        {"stream failed before ready",
         [](FakeAudioCapture& c) { c.steps["speakers.monitor"] = AudioCapture::Step::failedBeforeReady; }, 13,
         "Couldn’t start capture device.", true},
    };
    for (const StartFailure& failure : cases) {
        SCOPED_TRACE(failure.name);
        // A new fake for each case, so one arrangement does not carry over into the next.
        FakeAudioCapture server;
        failure.arrange(server);
        MeetingRecorder recorder(server, clock);
        // The microphone works in every case, which gives stop() a running stream to end and a
        // file to keep although the system side failed.
        ASSERT_EQ(recorder.startMic(), std::nullopt);
        const std::optional<MeetingRecorder::Error> error = recorder.startSystem();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, (MeetingRecorder::Error{"Quinble", failure.code, QString::fromUtf8(failure.text)}));

        const MeetingRecorder::Output output = recorder.stop();
        // The microphone's stream was running and must be released even after a failed start.
        EXPECT_TRUE(server.running.isEmpty());
        EXPECT_EQ(output.micURL, recorder.micURL());
        EXPECT_EQ(output.systemURL.has_value(), failure.systemFileMade);
        // setStartedAt() was not called, so there is no length to report.
        EXPECT_EQ(output.duration, 0);
        if (failure.systemFileMade) {
            // A valid file that holds no audio.
            EXPECT_EQ(soundInfo(recorder.systemURL()).frames, 0);
        }
    }
}

TEST_F(MeetingRecorderTest, MicrophoneFailuresSayWhatFailedWithTheServersOwnError) {
    capture.microphone.reset();
    MeetingRecorder recorder(capture, clock);
    EXPECT_EQ(recorder.startMic(), (MeetingRecorder::Error{"PulseAudio", 5, "No microphone was found."}));
    // Looking for a microphone comes before making the file, so nothing is left behind.
    EXPECT_EQ(recorder.stop().micURL, std::nullopt);

    FakeAudioCapture refusing;
    // Here a microphone exists but its stream cannot be connected, which gives another code and
    // adds the server's error in brackets.
    refusing.steps["mic"] = AudioCapture::Step::notConnected;
    MeetingRecorder second(refusing, clock);
    EXPECT_EQ(second.startMic(),
              (MeetingRecorder::Error{"PulseAudio", 7, "Couldn’t record from the microphone (Timeout)."}));
    // The file was made before the stream failed, and is the owner's to remove.
    EXPECT_EQ(second.stop().micURL, second.micURL());
}

TEST_F(MeetingRecorderTest, CaptureFilesArePrivateFreshAndFollowNoLink) {
    MeetingRecorder recorder(capture, clock);
    // Each recording has its own folder in the capture folder, holding both its files.
    const QString folder = QFileInfo(recorder.systemURL()).absolutePath();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), cache.path() + "/Quinble/Capture");
    EXPECT_EQ(QFileInfo(recorder.micURL()).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo(recorder.systemURL()).fileName().startsWith("quinble-meeting-system-"));
    EXPECT_TRUE(QFileInfo(recorder.micURL()).fileName().startsWith("quinble-meeting-mic-"));
    EXPECT_FALSE(QFileInfo::exists(recorder.micURL())); // nothing is made before a start

    // A link planted where the system file goes must not be followed into the user's files.
    const QString victim = cache.path() + "/victim";
    // Creates an empty file; the temporary QFile closes it at the end of the statement. Its size
    // must still be 0 after the failed start.
    QFile(victim).open(QIODevice::WriteOnly);
    // The link sits at the very path the recorder is about to create.
    ASSERT_TRUE(QFile::link(victim, recorder.systemURL()));
    ASSERT_EQ(recorder.startMic(), std::nullopt);
    const std::optional<MeetingRecorder::Error> error = recorder.startSystem();
    ASSERT_TRUE(error.has_value());
    // This domain shows that creating the file failed, not the sound server.
    EXPECT_EQ(error->domain, "POSIX");
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    // The file comes before the stream, so a file that cannot be made leaves the speakers' monitor
    // unopened.
    EXPECT_FALSE(capture.opened.contains("speakers.monitor"));
    recorder.stop();

    // The capture folder, this recording's own folder and the microphone's file, which was made
    // before the system side failed.
    for (const QString& path : {QFileInfo(folder).absolutePath(), folder, recorder.micURL()}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // The mask leaves just the permission bits. Folders need the owner's execute bit to be
        // entered, the file does not.
        EXPECT_EQ(info.st_mode & 0777, path.endsWith(".caf") ? 0600u : 0700u) << path.toStdString();
    }
}

TEST_F(MeetingRecorderTest, StopWritesEveryDeliveredBlockAndLogsTheCounts) {
    MeetingRecorder recorder(capture, clock);
    ASSERT_EQ(recorder.startMic(), std::nullopt);
    ASSERT_EQ(recorder.startSystem(), std::nullopt);
    recorder.setStartedAt(clock.monotonicNow());
    // A wall-clock change during the meeting does not change its length.
    clock.setWallClock(clock.now().addSecs(-3600));
    clock.advance(std::chrono::milliseconds(90'700));

    // Stereo samples are interleaved, so 1000 frames take 2000 values.
    const QList<float> stereo(2 * 1000, 0.25f);
    const QList<float> mono(480, -0.5f);
    // Three rounds give 3 × 1000 = 3000 system frames and 3 × 480 = 1440 microphone frames, the
    // numbers expected below.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(capture.feed("speakers.monitor", stereo, 1000));
        ASSERT_TRUE(capture.feed("mic", mono, 480));
    }
    // Counts as a callback but adds no frames, which is why the log line below has sysCallbacks=4
    // next to sysFrames=3000.
    ASSERT_TRUE(capture.feed("speakers.monitor", {}, 0)); // a read without audio

    const MeetingRecorder::Output output = recorder.stop();
    EXPECT_TRUE(capture.running.isEmpty());
    EXPECT_NEAR(output.duration, 90.7, 1e-9);
    ASSERT_EQ(output.systemURL, recorder.systemURL());
    ASSERT_EQ(output.micURL, recorder.micURL());

    const SoundInfo system = soundInfo(*output.systemURL);
    EXPECT_EQ(system.format, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    EXPECT_EQ(system.channels, 2);
    // The two sources have different rates and channel counts, so a mix-up of their formats would
    // show.
    EXPECT_EQ(system.rate, 44100);
    EXPECT_EQ(system.frames, 3000);
    const SoundInfo mic = soundInfo(*output.micURL);
    EXPECT_EQ(mic.format, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
    EXPECT_EQ(mic.channels, 1);
    EXPECT_EQ(mic.rate, 48000);
    EXPECT_EQ(mic.frames, 1440);

    // The log cuts the duration to whole seconds: 90.7 becomes 90, not 91. The byte counts are the
    // sizes of the finished files.
    const QString line =
        QString("Recorder stop: dur=90s systemBytes=%1 micBytes=%2 sysCallbacks=4 sysFrames=3000 "
                "tapRate=44100 tapCh=2")
            .arg(QFileInfo(*output.systemURL).size())
            .arg(QFileInfo(*output.micURL).size());
    EXPECT_TRUE(TempLogFolder::loggedText().contains(line)) << TempLogFolder::loggedText().toStdString();

    // Nothing is left to release; a second stop logs again and reports the same files.
    EXPECT_FALSE(capture.feed("mic", mono, 480));
    const MeetingRecorder::Output again = recorder.stop();
    EXPECT_EQ(again.systemURL, output.systemURL);
    EXPECT_EQ(TempLogFolder::loggedText().count("Recorder stop:"), 2);
}

// A stream the server ends mid-meeting ends the recording: the first such end is said and logged,
// and the files stop where it happened although the other stream still delivers.
TEST_F(MeetingRecorderTest, AStreamTheServerEndsStopsBothFilesWhereItHappened) {
    MeetingRecorder recorder(capture, clock);
    ASSERT_EQ(recorder.startMic(), std::nullopt);
    ASSERT_EQ(recorder.startSystem(), std::nullopt);
    recorder.setStartedAt(clock.monotonicNow());
    // One full second for each source at its own rate, so two rounds make two seconds in both
    // files.
    const QList<float> stereo(2 * 44100, 0.25f);
    const QList<float> mono(48000, -0.5f);
    for (int second = 0; second < 2; ++second) {
        ASSERT_TRUE(capture.feed("speakers.monitor", stereo, 44100));
        ASSERT_TRUE(capture.feed("mic", mono, 48000));
    }
    EXPECT_EQ(recorder.failure(), std::nullopt);

    ASSERT_TRUE(capture.lose("speakers.monitor", {15, "Connection terminated"}));
    // The microphone still runs and the block is accepted, but it must not reach the file: below
    // it holds 2 × 48000 frames, not 3 × 48000.
    ASSERT_TRUE(capture.feed("mic", mono, 48000));
    const QString said = "Recording stopped: the sound server ended the system-audio stream (Connection "
                         "terminated). What was recorded until then is kept.";
    EXPECT_EQ(recorder.failure(), said);
    // A second recorder with its own fake, because a recorder keeps its first failure and the
    // microphone's wording needs a fresh one.
    FakeAudioCapture other;
    MeetingRecorder second(other, clock);
    ASSERT_EQ(second.startMic(), std::nullopt);
    ASSERT_TRUE(other.lose("mic", {6, "Entity killed"}));
    EXPECT_EQ(second.failure(), "Recording stopped: the sound server ended the microphone stream (Entity "
                                "killed). What was recorded until then is kept.");
    second.stop();

    // The owner notices a while later.
    clock.advance(std::chrono::seconds(9));
    const MeetingRecorder::Output output = recorder.stop();
    // Comes from the recorded frames, 88200 / 44100 = 2.0. The clock has moved by nine seconds, so
    // a length taken from it would be 9.
    EXPECT_DOUBLE_EQ(output.duration, 2.0);
    EXPECT_EQ(soundInfo(*output.systemURL).frames, 2 * 44100);
    EXPECT_EQ(soundInfo(*output.micURL).frames, 2 * 48000);
    const QString log = TempLogFolder::loggedText();
    EXPECT_EQ(log.count("[ERROR] Smart Notes: Recording stopped: "), 2) << log.toStdString(); // one each
    EXPECT_TRUE(log.contains("[ERROR] Smart Notes: " + said));
}

TEST_F(MeetingRecorderTest, StopWithoutStartedAtHasNoDurationAndNoFiles) {
    MeetingRecorder recorder(capture, clock);
    // Time passes, yet the duration stays 0 because no start was ever set.
    clock.advance(std::chrono::seconds(5));
    const MeetingRecorder::Output output = recorder.stop();
    EXPECT_EQ(output.duration, 0);
    EXPECT_EQ(output.systemURL, std::nullopt);
    EXPECT_EQ(output.micURL, std::nullopt);
    // A size of -1 stands for a file that does not exist, as opposed to an empty one.
    EXPECT_TRUE(TempLogFolder::loggedText().contains(
        "Recorder stop: dur=0s systemBytes=-1 micBytes=-1 sysCallbacks=0 sysFrames=0 "
        "tapRate=0 tapCh=0"));
}

TEST_F(MeetingRecorderTest, DefaultSystemOutputIsTheDefaultSink) {
    MeetingRecorder recorder(capture, clock);
    EXPECT_EQ(recorder.defaultSystemOutputUID(), "speakers");
    capture.defaultSink.reset();
    // The same recorder now gives no value, so the sink is asked for on each call and not
    // remembered.
    EXPECT_EQ(recorder.defaultSystemOutputUID(), std::nullopt);
}

// What a process left in the capture folder is taken up at the next launch; what a live recorder
// holds is not, and what holds under a second of audio is removed.
TEST_F(MeetingRecorderTest, LeftoversAreWhatNoLiveRecordingHolds) {
    MeetingRecorder live(capture, clock);
    // Starting creates the file that this recorder holds while the backend looks for leftovers.
    ASSERT_EQ(live.startMic(), std::nullopt);
    const QString folder = CaptureFile::folder();
    for (const char* name : {"/left", "/short"})
        ASSERT_TRUE(QDir().mkdir(folder + name));
    // Apart from length, all these files have the same content, so whether one is system or
    // microphone audio can only be told from its name.
    writeCapture(folder + "/left/quinble-meeting-system-1.caf", 2.0);
    writeCapture(folder + "/left/quinble-meeting-mic-2.caf", 1.5);
    writeCapture(folder + "/short/quinble-meeting-mic-3.caf", 0.5);
    writeCapture(folder + "/quinble-meeting-mic-4.caf", 3.0); // one lying there by itself

    TestPorts fakes;
    MeetingBackend backend(fakes.ports());
    QList<MeetingPipeline::Output> found = backend.leftovers();
    // Fatal because both entries are indexed below. The three remains shrink to two since the
    // short one is dropped.
    ASSERT_EQ(found.size(), 2);
    // The test does not rely on the order of the result; the durations 2.0 and 3.0 give a definite
    // one.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.duration < b.duration; });
    EXPECT_EQ(found[0].systemPath, folder + "/left/quinble-meeting-system-1.caf");
    EXPECT_EQ(found[0].micPath, folder + "/left/quinble-meeting-mic-2.caf");
    // The longer of the pair counts: 2.0 seconds of system audio against 1.5 from the microphone.
    EXPECT_DOUBLE_EQ(found[0].duration, 2.0);
    EXPECT_EQ(found[1].systemPath, std::nullopt);
    EXPECT_EQ(found[1].micPath, folder + "/quinble-meeting-mic-4.caf");
    EXPECT_DOUBLE_EQ(found[1].duration, 3.0);
    // Half a second is under the limit, so the folder goes together with its file.
    EXPECT_FALSE(QFileInfo::exists(folder + "/short"));
    // This file holds no audio at all and would be removed as too short if its recorder were not
    // still holding it.
    EXPECT_TRUE(QFileInfo::exists(live.micURL()));
    // Claimed now: another launch meanwhile finds nothing to take.
    EXPECT_TRUE(backend.leftovers().isEmpty());
    EXPECT_TRUE(TempLogFolder::loggedText().contains(
        "Smart Notes: removed an interrupted recording under a second long: " + folder + "/short"));
}

} // namespace
