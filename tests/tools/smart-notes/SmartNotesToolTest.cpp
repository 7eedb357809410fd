/*
 * Runs a SmartNotesTool through whole meetings (permission, capture, stop, transcription, summary,
 * save, clean-up) and then reads back the page, the log and the files left on disk. Fakes stand in
 * for the clock, the capture pipeline, the models and the link opener, so a pipeline request waits
 * in its queue until the test answers it; one test puts the real hub client and engines in their
 * place. Sessions, recordings and capture folders are real files under temporary folders named by
 * environment variables. Destroying the tool and asking for it again plays the next launch. Some
 * work ends on other threads, so tests wait with eventually() before they look at a queue or a
 * folder.
 */
#include "tools/smart-notes/SmartNotesTool.h"

#include "core/UserDefaults.h"
#include "platform/models/HubClientModelHub.h"
#include "platform/models/LoadedChatRuntime.h"
#include "platform/models/LoadedSpeechModelEngine.h"
#include "support/AwaitAnswer.h"
#include "support/ConflictCopy.h"
#include "support/Eventually.h"
#include "support/FakeChatRuntime.h"
#include "support/FakeLinkOpener.h"
#include "support/FakeMeetingPipeline.h"
#include "support/FakeSessionClock.h"
#include "support/FakeSpeechModelEngine.h"
#include "support/HubRepository.h"
#include "support/LocalHttpServer.h"
#include "support/OrdinaryFileAccess.h"
#include "support/SmallFileSystem.h"
#include "support/TempLogFolder.h"
#include "tools/smart-notes/CaptureClaim.h"
#include "tools/smart-notes/CaptureFile.h"
#include "tools/smart-notes/MLXSummarizer.h"
#include "tools/smart-notes/RecordingKeeper.h"
#include "tools/smart-notes/UnsavedMeeting.h"
#include "tools/smart-notes/WhisperTranscriber.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <utility>

#include <sys/stat.h>

using namespace std::chrono_literals;
using State = SmartNotesTool::State;
using Engine = MeetingSummarizer::Engine;

namespace {

// Returns the path it was given so that a call can stand inside a larger expression, such as the
// output handed to stopWith(). The bytes are flushed when the local QFile is destroyed, so the
// file is complete by the time the caller has the path. A failed open is recorded but does not end
// the test.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

// A file that cannot be opened reads as empty, the same as a file without content. Tests for which
// that difference matters check that the file exists or open it themselves.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Identifies the file behind a path, not its content: a rewrite in place keeps the number, while
// putting a new file under the same name normally changes it. 0 means that stat failed, for
// instance because nothing is there yet.
quint64 inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

// Holds one tool and all it is built on. The tool is made at the first tool() call and not in
// SetUp, so a test can first plant files, settings and left-behind recordings that the launch
// should find.
class SmartNotesToolTest : public ::testing::Test {
protected:
    // The variables belong to the whole process and some tests point them elsewhere, so they are
    // set afresh for each test, before a tool exists that could look up its folders. The cache
    // lies inside the data home here; tests that need the two on different file systems set them
    // again.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
        QDir().mkpath(logs.folder());
    }

    // Builds the tool on first use and after every m_tool.reset(), which is how a test starts the
    // next launch on the same files and settings. The first call therefore has effects of its own:
    // what the tool does at launch, such as taking up interrupted meetings, happens inside it.
    SmartNotesTool& tool() {
        if (!m_tool)
            m_tool = std::make_unique<SmartNotesTool>(
                SmartNotesTool::Services{*defaults, clock, links, pipeline, whisper, mlx, usage});
        return *m_tool;
    }
    // A capture that begins: speech and microphone granted, both recorder starts succeed.
    void beginRecording() {
        // The answers must come in this order, because each request is made only after the one
        // before was granted: speech, microphone, recorder. The closing ASSERT leaves only this
        // helper when it fails, not the test that called it.
        tool().start();
        // With an empty usage text the tool skips the speech request and goes straight to the
        // microphone, so there would be no speech request to answer.
        if (!usage.isEmpty())
            pipeline.answerSpeech(true);
        pipeline.answerMicrophone(true);
        pipeline.startSucceeds();
        ASSERT_EQ(tool().state(), State::recording);
    }
    // The history as the page lists it when it opens.
    const QList<SessionIndex::Entry>& history() {
        // Reads the store again on each call, so an index or size taken from history() reflects
        // the files as they are now and not as they were at an earlier call.
        tool().reloadSessions();
        return tool().sessions();
    }
    // Stops, then answers the stop, the transcription and the summary.
    void finishRecording(const MeetingPipeline::Output& output, const QList<TranscriptLine>& lines,
                         const MeetingSummary& summary) {
        // Takes a running capture as far as the answered summary. It does not wait for isBusy() to
        // clear, so callers that look at what comes after, such as moved audio or a meeting set
        // aside, wait for that themselves.
        tool().stop();
        pipeline.stopWith(output);
        // The request appears only once the tool has dealt with the stop and with any model it
        // needs, which may end on another thread. Taking it without waiting could find the queue
        // empty.
        ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }, 30s));
        pipeline.takeTranscription().done(lines);
        ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
        pipeline.takeSummary().done(summary);
    }
    // Makes one line for each side, starting at 0.5 and 1.5 seconds. The ids are new on every
    // call, so a test that compares transcripts keeps the list it handed in instead of building it
    // a second time from the same texts.
    static QList<TranscriptLine> lines(const QString& mine, const QString& theirs) {
        return {{QUuid::createUuid(), "You", mine, 0.5}, {QUuid::createUuid(), "Them", theirs, 1.5}};
    }
    // Builds a meeting in memory only; a test that wants it in the history saves it too. The date
    // is fixed, so two meetings made here differ in id but share their time, and the recording
    // folder that belongs to it is 2025-01-02T03-04-05Z. The reply is fixed as well: the text "We
    // plan." is summarised from "You: We plan." and "Them: Sure." on two lines.
    static MeetingSession session(const QString& title, const QString& text) {
        return {QUuid::createUuid(),
                QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC),
                title,
                61,
                lines(text, "Sure."),
                {"Old summary", {}, "On-device"}};
    }

    std::unique_ptr<SmartNotesTool> m_tool; // first, so it goes after the holders below have finished
    QTemporaryDir home;
    TempLogFolder logs;
    // Kept in memory, so settings outlive m_tool.reset() within a test, as they would between
    // launches, and no setting reaches the next test.
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeSessionClock clock;
    FakeLinkOpener links;
    // Collects stops, transcriptions and summaries as queued requests and answers none by itself.
    // Between a request and its answer a test can open, delete or start something, which is how
    // the overlapping cases below are made.
    FakeMeetingPipeline pipeline;
    // The text that permits the speech request. FailedStarts empties it before the tool is built
    // to take the path without that request.
    QString usage = QStringLiteral("Quinble transcribes your meetings on this computer.");
    FakeSpeechModelEngine speech;
    FakeModelHub hub;
    FakeTokenizerFiles tokenizers;
    FakeChatRuntime runtime;
    // The receiver for answers to unload() calls that tests make on a model directly, apart from
    // the tool.
    QObject context;
    // Both models are given references to members declared above them. Members are initialised in
    // declaration order, so these two have to stay below the engine, runtime, hub and tokenizer
    // files they use.
    WhisperTranscriber whisper{speech};
    MLXSummarizer mlx{runtime, hub, tokenizers};
};

// Each case is a launch on its own store. Names are matched exactly: "whisper" in lower case is
// unknown and reads as Apple Speech, while "Whisper" is taken as stored once the migration marker
// is there.
TEST_F(SmartNotesToolTest, SettingsAndTheOneTimeMigration) {
    const struct {
        const char* name;
        std::optional<QString> engine;
        std::optional<QString> tx;
        // Whether notes.memoryPolicy.v2 is stored before the launch. Without it the launch resets
        // a stored local model once; with it the stored choice stands.
        bool migrated;
        Engine wantEngine;
        TranscriptionEngine wantTx;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, Engine::appleIntelligence,
         TranscriptionEngine::appleSpeech},
        {"unknown texts", "gemma", "whisper", true, Engine::appleIntelligence,
         TranscriptionEngine::appleSpeech},
        {"local models reset once", "Gemma 4 E2B", "Whisper", false, Engine::appleIntelligence,
         TranscriptionEngine::appleSpeech},
        {"later choices survive", "Gemma 4 E2B", "Whisper", true, Engine::gemmaE2B,
         TranscriptionEngine::whisper},
        {"the larger model survives too", "Gemma 4 E4B", "Apple Speech", true, Engine::gemmaE4B,
         TranscriptionEngine::appleSpeech},
    };
    for (const auto& c : cases) {
        defaults = UserDefaults::inMemory();
        if (c.engine)
            defaults->setString("notes.engine", *c.engine);
        if (c.tx)
            defaults->setString("notes.tx", *c.tx);
        if (c.migrated)
            defaults->setBool("notes.memoryPolicy.v2", true);
        // Settings are read when a tool is built, so the old one has to go before the new store
        // can have an effect.
        m_tool.reset();
        EXPECT_EQ(tool().intelligenceEngine(), c.wantEngine) << c.name;
        EXPECT_EQ(tool().transcriptionEngine(), c.wantTx) << c.name;
        EXPECT_FALSE(tool().keepRecordings()) << c.name;
        // The launch leaves the marker behind in every case, also when nothing was stored. Without
        // that a local model chosen later would be reset again at the next launch.
        EXPECT_EQ(defaults->value("notes.memoryPolicy.v2"), UserDefaults::Value(true)) << c.name;
        // The reset has to reach the store and not just the running tool. "Gemma 4 E2B" and
        // "Whisper" without the marker become "Apple Intelligence" and "Apple Speech" in the
        // settings; otherwise the next launch, which finds the marker, would bring the old choices
        // back.
        if (!c.migrated && c.engine) {
            EXPECT_EQ(defaults->string("notes.engine"), "Apple Intelligence") << c.name;
            EXPECT_EQ(defaults->string("notes.tx"), "Apple Speech") << c.name;
        }
    }
    m_tool.reset();
    tool().setKeepRecordings(true);
    EXPECT_EQ(defaults->value("notes.keep"), UserDefaults::Value(true));
}

// Tells a real engine change from choosing the same engine again. A failed download first gives
// the status a value that a reset would wipe out, and the runtime's count of cache clears shows
// how many unloads took place.
TEST_F(SmartNotesToolTest, ChangingAnEngineResetsItsModelAndUnloadsIt) {
    tool().setIntelligenceEngine(Engine::gemmaE2B);
    hub.error = "offline";
    bool answered = false;
    tool().downloadGemma([&](bool) { answered = true; });
    ASSERT_TRUE(eventually([&] { return answered; }, 30s));
    EXPECT_EQ(tool().mlxStatus(),
              ModelStatus::failed("Gemma unavailable; using extractive summary fallback"));
    // The download answers from its own thread: the first change's unload may still be queued on the
    // model's worker, and is counted once the worker has done it.
    ASSERT_TRUE(awaitDone(context, [&](QObject* c, auto d) { mlx.unload(c, d); }));

    // The same engine again: the setting is written, the status and the model stay.
    defaults->remove("notes.engine");
    // Counted only after the unload above has been waited for, so nothing still queued can add to
    // the number later. The stored engine name was removed just before, so finding it again shows
    // that the setter writes even when the engine is unchanged.
    const int clears = runtime.cacheClears;
    tool().setIntelligenceEngine(Engine::gemmaE2B);
    EXPECT_EQ(defaults->string("notes.engine"), "Gemma 4 E2B");
    ASSERT_TRUE(awaitDone(context, [&](QObject* c, auto d) { mlx.unload(c, d); }));
    // The one extra clear comes from the test's own unload, which is there to drain the worker.
    // Had choosing the same engine unloaded the model as well, the count would be two higher.
    EXPECT_EQ(runtime.cacheClears, clears + 1);
    EXPECT_EQ(tool().mlxStatus().kind, ModelStatus::Case::failed);

    tool().setIntelligenceEngine(Engine::gemmaE4B);
    EXPECT_EQ(tool().mlxStatus(), ModelStatus::notLoaded());
    ASSERT_TRUE(awaitDone(context, [&](QObject* c, auto d) { mlx.unload(c, d); }));
    // Three since the count was taken: the first draining unload, the unload caused by the change
    // to E4B, and the draining unload on the line above.
    EXPECT_EQ(runtime.cacheClears, clears + 3);
}

TEST_F(SmartNotesToolTest, StatusTexts) {
    EXPECT_EQ(tool().status(), "Record & summarize a meeting");
    EXPECT_EQ(tool().statusColor(), Theme::textMuted);
    beginRecording();
    // Minutes are not carried into hours: 3725 seconds are 62 times 60 plus 5, shown as 62:05.
    clock.advance(3725s);
    EXPECT_EQ(tool().status(), "Recording · 62:05");
    EXPECT_EQ(tool().statusColor(), QColor(0xFF, 0x6B, 0x61));
    EXPECT_TRUE(tool().isActive());
    tool().stop();
    pipeline.stopWith({});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }, 30s));
    pipeline.takeTranscription().done({});
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    EXPECT_EQ(tool().processingMessage(), "Summarizing notes…");
    EXPECT_EQ(tool().status(), "Transcribing & summarizing…");
    pipeline.takeSummary().done({"No speech was recognized in this recording.", {}, "\u2014"});
    EXPECT_EQ(tool().status(), "Notes ready");
    // An opened meeting puts the page in the same finished state as a fresh result, so the status
    // text is the same. Only newRecording() takes it back to the idle text.
    tool().openSession(session("Old", "Hello there."));
    EXPECT_EQ(tool().status(), "Notes ready");
    tool().newRecording();
    EXPECT_EQ(tool().status(), "Record & summarize a meeting");
}

TEST_F(SmartNotesToolTest, ARecordingBecomesASavedSession) {
    const QString system = writeFile(home.path() + "/system.caf", "sys");
    const QString mic = writeFile(home.path() + "/mic.caf", "mic");
    beginRecording();
    // The start is noted on the monotonic clock, so a change of the wall clock during a meeting
    // does not alter the elapsed time.
    EXPECT_EQ(pipeline.lastCapture->startedAt, clock.monotonicNow());
    clock.advance(90s);
    EXPECT_EQ(tool().elapsedText(), "01:30");
    const MeetingSummary summary{"Ship it.", {"We will ship by Friday."}, "On-device"};
    finishRecording({system, mic, 90.5, {}}, lines("We will ship by Friday.", "Great."), summary);
    EXPECT_EQ(tool().state(), State::done);
    ASSERT_EQ(history().size(), 1);
    // Loaded from disk and not from the tool, so the checks below cover what was really written.
    // The duration is the 90.5 seconds that the capture reported with its files, not the 90
    // seconds the page had counted.
    const MeetingSession saved = MeetingSession::loadAll().value(0);
    EXPECT_EQ(history()[0].id, saved.id);
    EXPECT_EQ(saved.title, "Meeting");
    EXPECT_EQ(saved.duration, 90.5);
    EXPECT_EQ(saved.summary, summary);
    EXPECT_EQ(saved.transcript, tool().transcript());
    EXPECT_EQ(tool().currentSessionID(), saved.id);
    // The summariser saw the speaker-tagged text; the audio is gone (recordings are not kept).
    EXPECT_FALSE(QFile::exists(system));
    EXPECT_FALSE(QFile::exists(mic));
    EXPECT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));
}

// Recordings that a process left behind are processed one after the other from the start, like
// stopped ones, each under the time its recording began. A start meanwhile records at once, and the
// meeting it records is processed after them.
TEST_F(SmartNotesToolTest, LeftBehindRecordingsAreProcessedOneByOneAndAStartStillRecords) {
    const QString mic = writeFile(home.path() + "/quinble-meeting-mic-1.caf", "mic");
    const QString system = writeFile(home.path() + "/quinble-meeting-system-2.caf", "system");
    const QDateTime began(QDate(2026, 3, 1), QTime(23, 40), Qt::UTC);
    // Has to be filled before the first tool() call, because the launch takes these up. The first
    // has only microphone audio and the second only system audio, so the loop below can tell by
    // the path which of the two is being transcribed.
    pipeline.leftBehind = {{std::nullopt, mic, 30, {}, began},
                           {system, std::nullopt, 40, {}, began.addSecs(600)}};
    EXPECT_EQ(tool().state(), State::processing);
    // Under a minute long: said in seconds, not rounded up to a minute.
    EXPECT_EQ(tool().processingMessage(), "Processing an interrupted meeting of 30 seconds… 0%");
    // The left-behind meetings are still waiting for their transcription here. The helper also
    // asserts that the state becomes recording, so the capture takes the page over from the
    // processing message.
    beginRecording();
    EXPECT_FALSE(tool().errorMessage());
    for (const auto& [path, isMic] : {std::pair{mic, true}, std::pair{system, false}}) {
        ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
        FakeMeetingPipeline::Transcription transcription = pipeline.takeTranscription();
        EXPECT_EQ(isMic ? transcription.micPath : transcription.systemPath, path);
        // Progress is the heard position over the length of the recording: 12 of 30 seconds gives
        // 40%, and 12 of 40 seconds gives 30%.
        transcription.heard(0, 12);
        EXPECT_EQ(tool().processingMessage(), isMic ? "Processing an interrupted meeting of 30 seconds… 40%"
                                                    : "Processing an interrupted meeting of 40 seconds… 30%");
        transcription.done(lines("Recovered words.", "Yes."));
        ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }));
        pipeline.takeSummary().done({"Recovered.", {}, "On-device"});
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(tool().state(), State::recording) << "a result never replaces the running capture";
    }
    clock.advance(60s);
    tool().stop();
    pipeline.stopWith({std::nullopt, std::nullopt, 60, {}});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
    pipeline.takeTranscription().done(lines("New words.", "Indeed."));
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }));
    pipeline.takeSummary().done({"New.", {}, "On-device"});
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }));
    EXPECT_EQ(tool().state(), State::done);
    EXPECT_EQ(tool().transcript()[0].text, "New words.");
    ASSERT_EQ(history().size(), 3);
    // The list runs from newest to oldest by the time each recording began, not by the order of
    // processing, which was the reverse. The new meeting keeps its start time of 12:00 although
    // the clock moved on by 60 seconds before it was stopped.
    EXPECT_EQ(history()[0].date, QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(history()[1].date, began.addSecs(600));
    EXPECT_EQ(history()[2].date, began);
    EXPECT_TRUE(pipeline.transcriptions.empty());
}

// The capture ends by itself (a full disk, a dead sound server): the page stops counting and says
// why, and what was recorded is processed and saved with the length the files hold; the reason stays
// on the page ahead of what processing adds.
TEST_F(SmartNotesToolTest, ACaptureThatEndsByItselfStopsSaysWhyAndIsProcessed) {
    // With the marker set, the stored Gemma choice survives the launch. The unreachable hub then
    // makes that model unavailable, which gives processing a second message to put after the
    // reason for the stop.
    defaults->setBool("notes.memoryPolicy.v2", true);
    defaults->setString("notes.engine", "Gemma 4 E2B");
    hub.error = QStringLiteral("The model hub cannot be reached.");
    const QString failure = "Recording stopped: couldn’t write the microphone audio (No space left on "
                            "device). What was recorded until then is kept.";
    beginRecording();
    clock.advance(9s);
    EXPECT_EQ(tool().elapsedText(), "00:09");
    // Setting the field calls nothing in the tool. The failure is found at the next one-second
    // tick, which is why the clock has to advance once more before the state changes.
    pipeline.lastCapture->failed = failure;
    clock.advance(1s);
    EXPECT_EQ(tool().state(), State::processing);
    EXPECT_EQ(tool().errorMessage(), failure);
    ASSERT_EQ(pipeline.stops.size(), 1u);
    // The ticking has ended with the capture. The tick that found the failure was not counted
    // either, so the page stays at 00:09 while the clock goes on to 15 seconds.
    EXPECT_EQ(clock.running(1s), 0);
    clock.advance(5s);
    EXPECT_EQ(tool().elapsedText(), "00:09");

    const QString mic = writeFile(home.path() + "/quinble-meeting-mic-1.caf", "nine seconds");
    pipeline.stopWith({std::nullopt, mic, 9.2, {}});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
    FakeMeetingPipeline::Transcription transcription = pipeline.takeTranscription();
    EXPECT_EQ(transcription.micPath, mic);
    transcription.done(lines("Before the disk filled.", "Yes."));
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    pipeline.takeSummary().done({"Kept.", {}, "On-device"});
    ASSERT_TRUE(eventually([&] { return tool().state() == State::done && !tool().isBusy(); }));
    EXPECT_EQ(tool().errorMessage(),
              failure + " Gemma was unavailable, so this recording used the extractive summary fallback.");
    ASSERT_EQ(history().size(), 1);
    // The saved length is the 9.2 seconds reported with the files and not the 9 seconds shown on
    // the page.
    EXPECT_DOUBLE_EQ(history()[0].duration, 9.2);
}

// A store that cannot take the session (full, read-only, a file in the way): the page and the log
// say so, and the meeting's transcript is kept with its audio, where the page says, whether or not
// recordings are kept. The page lists it there until a later launch can write the store, which saves
// it as it was, under the time it was recorded, without transcribing it again.
TEST_F(SmartNotesToolTest, AMeetingThatCannotBeSavedIsKeptWithItsAudioAndSavedOnceItCanBe) {
    const struct {
        const char* name;
        // Breaks the store after the capture folder has been prepared, and returns false if that
        // did not work, so a case cannot go on with a store that is still writable.
        std::function<bool(SmallFileSystem&)> spoil;
        const char* reason;
        bool keep;
        bool cacheOnStore; // the capture folder fills with it: only the audio can stay
    } stores[] = {
        {"a read-only store", [](SmallFileSystem& disk) { return disk.makeReadOnly(); },
         "Read-only file system", false, false},
        {"a read-only store that has its folders, recordings kept",
         [](SmallFileSystem& disk) {
             // With both folders there already, the failure comes from writing the session file
             // and not from creating its folder, so both places where a save can fail are covered.
             QDir().mkpath(disk.path() + "/Quinble/Sessions");
             QDir().mkpath(disk.path() + "/Quinble/Recordings");
             return disk.makeReadOnly();
         },
         "Read-only file system", true, false},
        {"a full store",
         [](SmallFileSystem& disk) {
             disk.fill();
             return true;
         },
         "No space left on device", false, false},
        {"a full disk under both the store and the capture folder",
         [](SmallFileSystem& disk) {
             disk.fill();
             return true;
         },
         "No space left on device", false, true},
        {"a file in the way of the folder",
         [](SmallFileSystem& disk) {
             QDir().mkpath(disk.path() + "/Quinble");
             // A plain file takes the name of the sessions folder, so any path below it fails with
             // "Not a directory" while the file system itself stays writable.
             writeFile(disk.path() + "/Quinble/Sessions", "in the way of the folder");
             return true;
         },
         "Not a directory", false, false},
    };
    for (const auto& store : stores) {
        SCOPED_TRACE(store.name);
        // The previous case's tool goes before its folders are exchanged, so this case begins with
        // a launch that knows only the new ones.
        m_tool.reset();
        defaults->setBool("notes.keep", store.keep);
        SmallFileSystem disk(1024 * 1024);
        ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs here: " << disk.error().toStdString();
        qputenv("XDG_DATA_HOME", disk.path().toUtf8());
        QTemporaryDir cacheDir;
        const QString cache = store.cacheOnStore ? disk.path() + "/cache" : cacheDir.path();
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        // The claim and its audio file are created while the disk still has room. After the
        // spoiling step, a capture folder on the same disk could no longer take them.
        std::shared_ptr<CaptureClaim> claim = CaptureClaim::create();
        const QString name = QFileInfo(claim->path()).fileName();
        const QString mic = writeFile(claim->path() + "/quinble-meeting-mic-1.caf", "the meeting");
        ASSERT_TRUE(store.spoil(disk)) << disk.error().toStdString();

        beginRecording();
        const QDateTime began = clock.now();
        clock.advance(12s);
        const QList<TranscriptLine> said = lines("Remember this.", "Sure.");
        // The exchange hands the claim to the output and leaves the local pointer null. If the
        // test kept a share, the capture folder would still count as in use while the tool sets
        // the meeting aside.
        finishRecording({std::nullopt, mic, 12, std::exchange(claim, {})}, said, {"Kept.", {}, "On-device"});
        const QString aside = cache + "/Quinble/Capture/unsaved-" + name;
        ASSERT_TRUE(eventually([&] { return !tool().isBusy() && tool().unsaved().size() == 1; }))
            << tool().errorMessage().value_or("").toStdString();
        EXPECT_EQ(tool().errorMessage(),
                  QString("Couldn’t save this meeting: ") + store.reason +
                      (store.cacheOnStore ? ". Its audio is kept in " + aside +
                                                " and transcribed again once the meeting can be saved."
                                          : ". It is kept with its audio in " + aside +
                                                " and saved once that can be done."));
        EXPECT_TRUE(TempLogFolder::loggedText().contains(
            QString("[ERROR] Smart Notes: could not save \"Meeting\": ") + store.reason))
            << TempLogFolder::loggedText().toStdString();
        const UnsavedMeeting& listed = tool().unsaved()[0];
        EXPECT_EQ(listed.folder, aside);
        // Where the capture folder is on the full disk too, the transcript cannot be written next
        // to the audio, so the entry lists audio alone. In the other cases the whole session is
        // there and can be saved without the pipeline.
        EXPECT_EQ(listed.session.has_value(), !store.cacheOnStore);
        if (listed.session) {
            EXPECT_EQ(listed.session->transcript, said);
        }
        EXPECT_EQ(listed.date, began);
        QFile audio(aside + "/quinble-meeting-mic-1.caf");
        ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
        EXPECT_EQ(audio.readAll(), "the meeting");
        EXPECT_TRUE(CaptureClaim::leftovers().isEmpty());
        // This holds with recordings kept as well: the audio stays beside its unsaved transcript
        // and moves to the recordings folder only once the session is saved.
        EXPECT_TRUE(QDir(MeetingSession::recordingsFolder()).isEmpty())
            << "recordings are kept only when asked";

        // The next launch, with the store writable again.
        m_tool.reset();
        disk.free();
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        // An hour passes between recording and saving, so a date taken at the moment of saving
        // would differ from the one expected below.
        clock.advance(3600s);
        // Only audio was left in this case, so the launch has to transcribe and summarise again.
        // In the others the launch saves the stored session, and an answer given here would find
        // no request.
        if (store.cacheOnStore) {
            ASSERT_EQ(tool().state(), State::processing);
            ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
            pipeline.takeTranscription().done(said);
            ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }));
            pipeline.takeSummary().done({"Kept.", {}, "On-device"});
        }
        ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }));
        EXPECT_TRUE(pipeline.transcriptions.empty()) << "it is not transcribed again";
        ASSERT_EQ(history().size(), 1);
        const MeetingSession saved = MeetingSession::loadAll().value(0);
        EXPECT_EQ(saved.transcript, said);
        // Audio alone tells its length and time itself, which these stand-in files cannot.
        if (!store.cacheOnStore) {
            EXPECT_EQ(saved.date, began);
            EXPECT_EQ(saved.duration, 12);
        }
        EXPECT_TRUE(tool().unsaved().isEmpty());
        ASSERT_TRUE(eventually([&] { return !QFileInfo::exists(aside); }));
        // Its own folder, named when it was recorded, as its session is dated.
        const QString stamp = saved.date.toUTC().toString(Qt::ISODate).replace(':', '-');
        EXPECT_EQ(QFileInfo::exists(MeetingSession::recordingsFolder() + "/" + stamp +
                                    "/quinble-meeting-mic-1.caf"),
                  store.keep);
    }
}

// Audio set aside without its transcript (the capture folder was full too) is transcribed again
// once the store can be written, from the page's Save as from a launch.
TEST_F(SmartNotesToolTest, AnUnsavedMeetingWithoutItsTranscriptIsTranscribedAgainWhenAsked) {
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    // Planted as an earlier launch would have left it: the unsaved- prefix marks a meeting set
    // aside, and audio without a stored session means that it has to be transcribed.
    const QString folder = CaptureFile::folder() + "/unsaved-ABC";
    QDir().mkpath(folder);
    const QString mic = writeFile(folder + "/quinble-meeting-mic-1.caf", "the meeting");
    QDir().mkpath(home.path() + "/Quinble");
    // The launch itself tries to save and has to fail once, so that the meeting returns to the
    // unsaved list, this time together with its transcript.
    writeFile(MeetingSession::sessionsFolder(), "in the way of the folder");
    ASSERT_EQ(tool().state(), State::processing);
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
    EXPECT_EQ(pipeline.transcriptions.front().micPath, mic);
    pipeline.takeTranscription().done(lines("Found again.", "Yes."));
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }));
    pipeline.takeSummary().done({"Again.", {}, "On-device"});
    ASSERT_TRUE(eventually([&] { return !tool().isBusy() && tool().unsaved().size() == 1; }));
    ASSERT_TRUE(tool().unsaved()[0].session) << "its transcript is kept with it now";
    EXPECT_EQ(tool().unsaved()[0].folder, folder);

    QFile::remove(MeetingSession::sessionsFolder());
    tool().saveUnsaved(folder);
    ASSERT_TRUE(eventually([&] { return !tool().isBusy() && tool().unsaved().isEmpty(); }));
    // The stored transcript was used: the only transcription was the one answered before the first
    // attempt to save.
    EXPECT_TRUE(pipeline.transcriptions.empty());
    ASSERT_EQ(history().size(), 1);
    EXPECT_EQ(MeetingSession::loadAll().value(0).transcript.value(0).text, "Found again.");
    EXPECT_TRUE(eventually([&] { return !QFileInfo::exists(folder); }));
}

TEST_F(SmartNotesToolTest, NothingRecognisedShowsASummaryButSavesNothing) {
    beginRecording();
    tool().stop();
    pipeline.stopWith({});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }, 30s));
    pipeline.takeTranscription().done({});
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    // An empty transcript still goes to the summariser, as empty text, and its answer is what the
    // page shows. Saving is what gets skipped, so no session id is set.
    EXPECT_EQ(pipeline.summaries.front().text, "");
    pipeline.takeSummary().done({"No speech was recognized in this recording.", {}, "\u2014"});
    EXPECT_EQ(tool().state(), State::done);
    EXPECT_TRUE(tool().summary());
    EXPECT_TRUE(MeetingSession::loadAll().isEmpty());
    EXPECT_FALSE(tool().currentSessionID());
}

TEST_F(SmartNotesToolTest, FailedStarts) {
    // Emptied before the first tool() call, so the tool is built without a usage text. It logs
    // that the speech request is skipped and asks for the microphone at once.
    usage.clear();
    tool().start();
    EXPECT_TRUE(pipeline.speechAsks.empty());
    EXPECT_TRUE(TempLogFolder::loggedText().contains(
        "[ERROR] Smart Notes: missing NSSpeechRecognitionUsageDescription; skipping "
        "speech authorization request"));
    pipeline.answerMicrophone(false);
    EXPECT_EQ(tool().state(), State::idle);
    EXPECT_EQ(tool().errorMessage(),
              "Microphone access is needed. Check that a microphone is connected and not muted.");
    EXPECT_TRUE(pipeline.starts.empty());

    tool().start();
    // A new start clears the message of the failed one before any answer has come, so an old
    // reason does not stand beside a running attempt.
    EXPECT_FALSE(tool().errorMessage());
    pipeline.answerMicrophone(true);
    pipeline.startFails("Couldn’t start capture.");
    EXPECT_EQ(tool().state(), State::idle);
    EXPECT_EQ(
        tool().errorMessage(),
        "Couldn’t start capture. Check that the sound server is running and a microphone is connected.");
    // No one-second timer may be left over from a start that failed, or the page would go on
    // counting without a recording.
    EXPECT_EQ(clock.running(1s), 0);
    // Nothing is left busy: the next start asks again.
    tool().start();
    EXPECT_EQ(pipeline.microphoneAsks.size(), 1u);
}

TEST_F(SmartNotesToolTest, OneStartAtATime) {
    tool().start();
    tool().start(); // while the permission answer is pending
    // Switching the tool on is another way to start, so it has to be ignored as well while the
    // permission answer is pending. One request in the queue shows that neither repeat got
    // through.
    tool().setActive(true);
    EXPECT_EQ(pipeline.speechAsks.size(), 1u);
    pipeline.answerSpeech(true);
    pipeline.answerMicrophone(true);
    tool().start(); // while the recorder starts
    EXPECT_EQ(pipeline.starts.size(), 1u);
    pipeline.startSucceeds();
    tool().start();
    EXPECT_TRUE(pipeline.speechAsks.empty());

    // While the recording is processed, even with the page back to idle, a start records again.
    tool().stop();
    // The second stop finds the capture already stopping and asks the pipeline for nothing more.
    tool().stop();
    EXPECT_EQ(pipeline.stops.size(), 1u);
    tool().openSession(session("Other", "Hello there."));
    tool().newRecording();
    ASSERT_EQ(tool().state(), State::idle);
    // The first meeting's stop is still unanswered, so one meeting is being processed while the
    // next one records. The stopWith() that follows answers the first meeting, and its summary
    // must not appear on the page of the running capture.
    beginRecording();
    pipeline.stopWith({});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }, 30s));
    pipeline.takeTranscription().done(lines("One.", "Two."));
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    pipeline.takeSummary().done({"Done.", {}, "On-device"});
    EXPECT_EQ(tool().state(), State::recording);
    EXPECT_FALSE(tool().summary());
}

// A stop pressed while the capture is still starting (two quick presses of the shortcut) ends it as
// soon as it runs; the start's caller hears that it records, or why it cannot.
TEST_F(SmartNotesToolTest, AStopDuringTheStartEndsTheCaptureOnceItRuns) {
    // The outer optional says whether the callback has run at all, the inner one what it said: no
    // value for a start that records, a text for one that failed. A plain optional could not tell
    // "not called yet" from "it records".
    std::optional<std::optional<QString>> heard;
    tool().start([&](std::optional<QString> failure) { heard = failure; });
    EXPECT_TRUE(tool().isCapturing());
    // Nothing can be stopped yet, so the wish is remembered and carried out when startSucceeds()
    // arrives. The caller still hears of a successful start first.
    tool().stop();
    pipeline.answerSpeech(true);
    pipeline.answerMicrophone(true);
    pipeline.startSucceeds();
    ASSERT_TRUE(heard);
    EXPECT_EQ(*heard, std::nullopt);
    EXPECT_EQ(pipeline.stops.size(), 1u);
    EXPECT_EQ(tool().state(), State::processing);

    int fronted = 0;
    QObject::connect(&tool(), &SmartNotesTool::frontWanted, [&] { ++fronted; });
    heard.reset();
    tool().start([&](std::optional<QString> failure) { heard = failure; });
    pipeline.answerSpeech(true);
    pipeline.answerMicrophone(true);
    pipeline.startFails("Couldn’t start capture.");
    const QString why =
        "Couldn’t start capture. Check that the sound server is running and a microphone is connected.";
    ASSERT_TRUE(heard);
    EXPECT_EQ(*heard, why);
    EXPECT_EQ(fronted, 1);
    EXPECT_EQ(tool().state(), State::processing) << "the stopped meeting is still being processed";

    // It ends while another start is pending: it is saved unseen, and the failed start leaves the
    // page idle, whichever comes first.
    tool().start();
    pipeline.answerSpeech(true);
    pipeline.answerMicrophone(true);
    pipeline.stopWith({});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
    pipeline.takeTranscription().done(lines("Quick one.", "Yes."));
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }));
    pipeline.takeSummary().done({"Quick.", {}, "On-device"});
    EXPECT_EQ(history().size(), 1);
    EXPECT_FALSE(tool().summary());
    pipeline.startFails("Couldn’t start capture.");
    EXPECT_TRUE(eventually([&] { return tool().state() == State::idle && !tool().isBusy(); }));
    EXPECT_TRUE(
        TempLogFolder::loggedText().contains("[ERROR] Smart Notes: could not start recording: " + why));
}

TEST_F(SmartNotesToolTest, ProcessingSavesItsOwnResultWhateverIsOpenedOrDeletedMeanwhile) {
    const MeetingSession other = session("Budget review", "Numbers look fine.");
    MeetingSession::save(other);
    m_tool.reset();
    beginRecording();
    tool().stop();
    pipeline.stopWith({std::nullopt, std::nullopt, 42, {}});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }, 30s));
    const QList<TranscriptLine> mine = lines("Launch on Monday.", "Agreed.");
    pipeline.takeTranscription().done(mine);
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    // The user opens the other meeting and deletes it before the summary comes.
    tool().openSession(other);
    EXPECT_EQ(tool().transcript(), other.transcript);
    // Deletes the stored meeting that is open on the page. The meeting opened next was never
    // saved, so after the summary the store should hold only the recorded one.
    tool().deleteSession(history().value(0));
    tool().openSession(session("Unsaved", "Something else."));
    pipeline.takeSummary().done({"Launch Monday.", {}, "On-device"});

    const QList<MeetingSession> saved = MeetingSession::loadAll();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].title, "Meeting");
    EXPECT_EQ(saved[0].transcript, mine);
    EXPECT_EQ(saved[0].duration, 42);
    EXPECT_EQ(saved[0].summary.summary, "Launch Monday.");
    // No capture is running, so the finished meeting takes the page over from whatever was opened
    // while it was being processed.
    EXPECT_EQ(tool().transcript(), mine);
    EXPECT_EQ(tool().meetingTitle(), "Meeting");
    EXPECT_EQ(tool().currentSessionID(), saved[0].id);
}

TEST_F(SmartNotesToolTest, ResummaryWritesIntoTheMeetingItStartedOn) {
    const MeetingSession first = session("Planning", "We plan.");
    const MeetingSession second = session("Retro", "We look back.");
    MeetingSession::save(first);
    MeetingSession::save(second);
    tool().openSession(first);
    tool().resummarize();
    ASSERT_EQ(tool().state(), State::processing);
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    EXPECT_EQ(pipeline.summaries.front().text, "You: We plan.\nThem: Sure.");
    tool().openSession(second); // meanwhile
    tool().resummarize();       // refused: one processing at a time
    EXPECT_EQ(pipeline.summaries.size(), 1u);
    pipeline.takeSummary().done({"New plan summary", {}, "On-device"});

    // Looked up by id because both meetings carry the same date, so their place in the loaded list
    // says nothing about which is which.
    QHash<QUuid, MeetingSession> byID;
    for (const MeetingSession& s : MeetingSession::loadAll())
        byID.insert(s.id, s);
    EXPECT_EQ(byID[first.id].summary.summary, "New plan summary");
    EXPECT_EQ(byID[first.id].date, first.date);
    EXPECT_EQ(byID[second.id], second);
    // The page returns to the meeting that was re-summarised, although the other one was opened in
    // between. Text, title and id on the page thus belong to the same meeting.
    EXPECT_EQ(tool().currentSessionID(), first.id);
    EXPECT_EQ(tool().meetingTitle(), "Planning");

    // Without a saved meeting it only changes what is shown.
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));
    tool().newRecording();
    beginRecording();
    tool().stop();
    pipeline.stopWith({});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }, 30s));
    pipeline.takeTranscription().done({});
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    pipeline.takeSummary().done({"Nothing", {}, "\u2014"});
    tool().resummarize(); // empty transcript: nothing to do
    EXPECT_EQ(tool().state(), State::done);
    EXPECT_TRUE(pipeline.summaries.empty());
}

// A newer version's fields, at the top, in a line and in the summary, outlive a re-summary.
TEST_F(SmartNotesToolTest, AResummaryKeepsWhatANewerVersionWrote) {
    const QByteArray original = R"({
        "id": "0F8C2D57-3B7A-4C1E-9D2A-6B5E4F3A2C1D",
        "date": "2025-03-04T10:15:30Z",
        "title": "Planning",
        "duration": 61,
        "attendees": [{"name": "Ana", "email": "ana@example.org"}, {"name": "Ben"}],
        "bookmarks": [{"at": 12.5, "label": "Decision"}],
        "schemaVersion": 3,
        "transcript": [
            {"id": "1A2B3C4D-0000-4000-8000-000000000001", "speaker": "You", "text": "We plan.",
             "start": 0.5, "confidence": 0.93, "words": [{"w": "We", "t": 0.5}]},
            {"id": "1A2B3C4D-0000-4000-8000-000000000002", "speaker": "Them", "text": "Sure.",
             "start": 1.5}
        ],
        "summary": {"summary": "Old summary", "actionItems": [], "engine": "On-device",
                    "keyPoints": ["plan"], "model": {"name": "x", "size": 2}}
    })";
    // The file is written by hand and opened through its history row, so the re-summary starts
    // from what is on disk, including the fields that this version does not know.
    const QString path = MeetingSession::sessionsFolder() + "/0F8C2D57-3B7A-4C1E-9D2A-6B5E4F3A2C1D.json";
    ASSERT_TRUE(QDir().mkpath(MeetingSession::sessionsFolder()));
    writeFile(path, original);
    tool().reloadSessions();
    ASSERT_EQ(history().size(), 1);
    tool().openSession(history().first());
    tool().resummarize();
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    pipeline.takeSummary().done({"New summary", {"Book a room."}, "On-device"});
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject before = QJsonDocument::fromJson(original).object();
    const QJsonObject after = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(after["summary"]["summary"], "New summary");
    EXPECT_EQ(after["summary"]["actionItems"], QJsonArray{"Book a room."});
    const auto line = [](const QJsonObject& o, int i) { return o["transcript"].toArray()[i].toObject(); };
    const struct {
        const char* where;
        QJsonValue was;
        QJsonValue is;
    } kept[] = {
        {"attendees", before["attendees"], after["attendees"]},
        {"bookmarks", before["bookmarks"], after["bookmarks"]},
        {"schemaVersion", before["schemaVersion"], after["schemaVersion"]},
        {"a line's confidence", line(before, 0)["confidence"], line(after, 0)["confidence"]},
        {"a line's words", line(before, 0)["words"], line(after, 0)["words"]},
        {"a plain line", line(before, 1), line(after, 1)},
        {"the summary's key points", before["summary"]["keyPoints"], after["summary"]["keyPoints"]},
        {"the summary's model", before["summary"]["model"], after["summary"]["model"]},
    };
    for (const auto& k : kept) {
        // A field that is absent on both sides would compare as equal. Asking first that it was in
        // the original keeps a mistyped key from passing unnoticed.
        EXPECT_FALSE(k.was.isUndefined()) << k.where;
        EXPECT_EQ(k.is, k.was) << k.where;
    }
    EXPECT_EQ(MeetingSession::loadAll().value(0).summary.summary, "New summary");
}

TEST_F(SmartNotesToolTest, FallbackMessages) {
    defaults->setBool("notes.memoryPolicy.v2", true);
    defaults->setString("notes.tx", "Whisper");
    defaults->setString("notes.engine", "Gemma 4 E4B");
    speech.downloadError = "offline";
    hub.error = "offline";
    beginRecording();
    tool().stop();
    pipeline.stopWith({});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }, 30s));
    EXPECT_EQ(tool().errorMessage(),
              "Whisper was unavailable, so this recording used PocketSphinx fallback.");
    EXPECT_EQ(tool().whisperStatus(),
              ModelStatus::failed("Whisper unavailable; using PocketSphinx fallback"));
    pipeline.takeTranscription().done(lines("Hello there.", "Hi."));
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    // Both failed: only the second message stays.
    EXPECT_EQ(tool().errorMessage(),
              "Gemma was unavailable, so this recording used the extractive summary fallback.");
    EXPECT_EQ(pipeline.summaries.front().engine, Engine::gemmaE4B);
    pipeline.takeSummary().done({"Hi.", {}, "On-device"});

    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));
    tool().resummarize();
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    EXPECT_EQ(tool().errorMessage(),
              "Gemma was unavailable, so re-summarize used the extractive summary fallback.");
    pipeline.takeSummary().done({"Hi again.", {}, "On-device"});
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));

    // Loaded models end as cached once processing is over.
    speech.downloadError.clear();
    hub.error.clear();
    tool().resummarize();
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    // The model is loaded while the summary is being made and is released to merely cached after
    // processing, so the check for ready has to come before the answer.
    EXPECT_EQ(tool().mlxStatus(), ModelStatus::ready());
    pipeline.takeSummary().done({"Third.", {}, "Gemma 4 E4B"});
    EXPECT_TRUE(eventually([&] { return tool().mlxStatus() == ModelStatus::cached(); }, 30s));
}

// A download from the page holds up no recording: one starts and is processed meanwhile, its end
// waits for no download, and a start refused while it is processed says why.
TEST_F(SmartNotesToolTest, RecordingsGoOnWhileAModelDownloads) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Set on the thread that downloads and read on the test's thread, hence atomic.
    std::atomic<bool> fetching = false;
    hub.whileFetching = [&] {
        fetching = true;
        released.wait();
    };
    // If an ASSERT ends the test early, the download thread would still be waiting for the promise
    // and could hold up the tear-down. Exchanging the flag makes sure that set_value() is called
    // only once, since a second call throws; the normal path clears the flag itself before it
    // releases.
    const auto letGo = qScopeGuard([&] {
        if (fetching.exchange(false))
            release.set_value();
    });
    defaults->setBool("notes.memoryPolicy.v2", true);
    tool().setIntelligenceEngine(Engine::gemmaE2B);
    std::optional<bool> downloaded;
    tool().downloadGemma([&](bool ok) { downloaded = ok; });
    ASSERT_TRUE(eventually([&] { return fetching.load(); }));
    // Back to the engine that needs no model, so the recordings below do not depend on the
    // download that is being held.
    tool().setIntelligenceEngine(Engine::appleIntelligence);

    beginRecording();
    finishRecording({}, lines("While it downloads.", "Fine."), {"Done.", {}, "On-device"});
    EXPECT_EQ(tool().state(), State::done);
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }));
    beginRecording();
    tool().stop();
    // No value yet: the download is still held while a second meeting has been recorded and
    // stopped.
    EXPECT_FALSE(downloaded);
    pipeline.stopWith({});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
    pipeline.takeTranscription().done({});
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }));
    pipeline.takeSummary().done({"Nothing.", {}, "\u2014"});
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }));

    fetching = false;
    release.set_value();
    ASSERT_TRUE(eventually([&] { return downloaded.has_value(); }));
    EXPECT_TRUE(*downloaded);
}

// A stopped meeting is processed at once while the page fetches its model from a slow hub: it
// uses the fallback and says so, the download goes on, and the next start is not refused.
TEST_F(SmartNotesToolTest, AStoppedMeetingWaitsForNoModelDownload) {
    const struct {
        const char* name;
        QString repository;
        std::function<void(SmartNotesTool&, std::optional<bool>&)> download;
        std::function<ModelStatus(SmartNotesTool&)> status;
        QString fallback;
    } cases[] = {
        {"speech model", "openai/whisper-base",
         [](SmartNotesTool& notes, std::optional<bool>& answer) {
             notes.setTranscriptionEngine(TranscriptionEngine::whisper);
             notes.downloadWhisper([&answer](bool ok) { answer = ok; });
         },
         [](SmartNotesTool& notes) { return notes.whisperStatus(); },
         "Whisper was unavailable, so this recording used PocketSphinx fallback."},
        {"language model", MLXSummarizer::repository(MLXSummarizer::Variant::e2b),
         [](SmartNotesTool& notes, std::optional<bool>& answer) {
             notes.setIntelligenceEngine(Engine::gemmaE2B);
             notes.downloadGemma([&answer](bool ok) { answer = ok; });
         },
         [](SmartNotesTool& notes) { return notes.mlxStatus(); },
         "Gemma was unavailable, so this recording used the extractive summary fallback."},
    };
    QTemporaryDir model;
    writeFile(model.filePath("config.json"), "{}");
    // The weights are the file that is held back, so the download can be stopped midway after the
    // small config file has gone through.
    const QByteArray weights(256 * 1024, 'w');
    writeFile(model.filePath("model.safetensors"), weights);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir cache;
        defaults = UserDefaults::inMemory();
        defaults->setBool("notes.memoryPolicy.v2", true);
        // The engines over the real hub client; the server goes first, so a held download ends.
        HubClientModelHub realHub{*defaults, cache.path()};
        LoadedSpeechModelEngine engine{realHub};
        LoadedChatRuntime chat;
        WhisperTranscriber realWhisper{engine};
        MLXSummarizer realMlx{chat, realHub, tokenizers};
        LocalHttpServer server;
        defaults->setString("notes.hubEndpoint", server.baseURL());
        const QByteArray commit =
            serveHubRepository(server, c.repository, model.path(), {"config.json", "model.safetensors"});
        const QByteArray weightsTarget = hubFileTarget(c.repository, commit, "model.safetensors");
        // Replaces the ordinary answer for the weights with one that stays unfinished until
        // releaseHeld(). The other files are served as usual.
        server.route(weightsTarget, {200, weights, {}, -1, 1024});
        // Built by hand because tool() would use the fixture's fake models. Later tool() calls
        // return this one as long as it exists.
        m_tool = std::make_unique<SmartNotesTool>(
            SmartNotesTool::Services{*defaults, clock, links, pipeline, realWhisper, realMlx, usage});

        std::optional<bool> downloaded;
        c.download(tool(), downloaded);
        // Waits until the request for the weights has reached the server, so the meeting below is
        // certain to run during the download and not before it.
        ASSERT_TRUE(eventually([&] { return server.requestCount(weightsTarget) == 1; }));
        beginRecording();
        tool().stop();
        pipeline.stopWith({});
        ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }, 10s));
        pipeline.takeTranscription().done(lines("While it downloads.", "Fine."));
        ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 10s));
        EXPECT_EQ(tool().errorMessage(), c.fallback);
        // Using the fallback leaves the download alone: the message tells of the fallback while
        // the status still says downloading.
        EXPECT_EQ(c.status(tool()).kind, ModelStatus::Case::downloading);
        pipeline.takeSummary().done({"Done.", {}, "On-device"});
        ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 10s));
        EXPECT_EQ(tool().state(), State::done);
        EXPECT_EQ(history().size(), 1);
        EXPECT_FALSE(downloaded);

        tool().start();
        EXPECT_EQ(tool().errorMessage(), std::nullopt);
        ASSERT_EQ(pipeline.speechAsks.size(), 1u);
        pipeline.answerSpeech(true);
        // The refusal ends this start without a capture. It was made only to show that a start is
        // accepted during the download.
        pipeline.answerMicrophone(false);

        server.releaseHeld();
        ASSERT_TRUE(eventually([&] { return downloaded.has_value(); }));
        EXPECT_TRUE(*downloaded);
        EXPECT_EQ(c.status(tool()), ModelStatus::cached());
        // The fixture's data home is shared by both cases, so the saved meeting is removed to let
        // the next case count one meeting again.
        MeetingSession::remove(history().value(0).id);
        // The tool refers to models and a hub that are local to this pass of the loop, so it has
        // to go before they do.
        m_tool.reset();
    }
}

TEST_F(SmartNotesToolTest, ProgressShowsOnlyWhileDownloading) {
    tool().setTranscriptionEngine(TranscriptionEngine::whisper);
    speech.reports = {0.25, 0.5};
    std::optional<bool> answer;
    tool().downloadWhisper([&](bool ok) { answer = ok; });
    EXPECT_EQ(tool().whisperStatus(), ModelStatus::downloading(0));
    ASSERT_TRUE(eventually([&] { return answer.has_value(); }, 30s));
    EXPECT_EQ(tool().whisperStatus(), ModelStatus::cached());
    // A progress report that arrives after the end of the download must not turn cached back into
    // downloading. Running the event loop delivers it if it was queued, so the check after it
    // means something.
    speech.lateReport(0.75);
    QCoreApplication::processEvents();
    EXPECT_EQ(tool().whisperStatus(), ModelStatus::cached());

    speech.downloadError = "offline";
    answer.reset();
    tool().downloadWhisper([&](bool ok) { answer = ok; });
    ASSERT_TRUE(eventually([&] { return answer.has_value(); }, 30s));
    EXPECT_FALSE(*answer);
    // The same after a failure: a late 90% must not hide that the download failed.
    speech.lateReport(0.9);
    QCoreApplication::processEvents();
    EXPECT_EQ(tool().whisperStatus().kind, ModelStatus::Case::failed);
}

TEST_F(SmartNotesToolTest, CopiesTheSummaryAsPlainText) {
    tool().openSession(session("Weekly", "Hello."));
    tool().copySummary();
    // Without action items the text ends with a line break after the summary. With items, a blank
    // line, the heading and one dash per item follow, and the last item has no line break after
    // it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Weekly\n\nOld summary\n");
    MeetingSession withItems = session("Weekly", "Hello.");
    withItems.summary.actionItems = {"Send notes.", "Book room."};
    tool().openSession(withItems);
    tool().copySummary();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Weekly\n\nOld summary\n\nAction items:\n- Send notes.\n- Book room.");
}

TEST_F(SmartNotesToolTest, DeletingTheOpenMeetingResetsThePage) {
    const MeetingSession shown = session("Shown", "Hello.");
    MeetingSession::save(shown);
    tool().openSession(shown);
    tool().deleteSession(history().value(0));
    EXPECT_EQ(tool().state(), State::idle);
    EXPECT_TRUE(history().isEmpty());
    tool().showRecordingsFolder();
    ASSERT_EQ(links.opened.size(), 1);
    EXPECT_EQ(links.opened[0], QUrl::fromLocalFile(MeetingSession::recordingsFolder()));
}

// With "Keep recordings" on, each meeting's audio lies in a folder of its own named when it was
// recorded: two meetings begun in the same second do not share one, and a meeting that waited its turn
// is not named by when it was processed.
TEST_F(SmartNotesToolTest, EachKeptMeetingHasAFolderOfItsOwnNamedWhenItWasRecorded) {
    tool().setKeepRecordings(true);
    const struct {
        int beganAfter; // seconds after the first
        const char* file;
    } meetings[] = {{0, "quinble-meeting-mic-A.caf"},
                    {0, "quinble-meeting-mic-B.caf"},
                    {90, "quinble-meeting-mic-C.caf"}};
    const QDateTime first = clock.now();
    for (const auto& m : meetings) {
        // Advances by what is still left to the wanted start: 0, 0 and then 90 seconds. The first
        // two meetings therefore begin at the same time and compete for one folder name.
        clock.advance(std::chrono::seconds(m.beganAfter - first.secsTo(clock.now())));
        beginRecording();
        tool().stop();
        pipeline.stopWith({std::nullopt, writeFile(home.path() + "/" + m.file, m.file), 30, {}});
    }
    clock.advance(600s); // processed well after
    for (const auto& m : meetings) {
        ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
        // The file name serves as the spoken text, which later links each saved session, and so
        // its id, to the audio file that belongs to it.
        pipeline.takeTranscription().done(lines(m.file, "Yes."));
        ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }));
        pipeline.takeSummary().done({"Kept.", {}, "On-device"});
    }
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));
    QHash<QString, QUuid> idOf;
    for (const MeetingSession& saved : MeetingSession::loadAll())
        idOf.insert(saved.transcript.value(0).text, saved.id);
    const auto stamp = [&](int after) {
        return first.addSecs(after).toString(Qt::ISODate).replace(':', '-');
    };
    // The first meeting gets the plain time stamp. The second finds that name taken and adds its
    // session id in upper case, and the third, 90 seconds later, has a stamp of its own.
    const QString folders[] = {
        stamp(0), stamp(0) + "-" + idOf[meetings[1].file].toString(QUuid::WithoutBraces).toUpper(),
        stamp(90)};
    const QDir recordings(MeetingSession::recordingsFolder());
    ASSERT_TRUE(eventually([&] {
        return recordings.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 3;
    })) << recordings.entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(", ").toStdString();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(meetings[i].file);
        EXPECT_EQ(QDir(recordings.filePath(folders[i])).entryList(QDir::Files),
                  QStringList{meetings[i].file});
    }
}

// Kept recordings move into a stamp folder, also from another file system (a tmpfs here).
TEST_F(SmartNotesToolTest, KeepsRecordingsAcrossFileSystems) {
    // Placed in the build folder so that the recordings are on a different file system from
    // /dev/shm. A rename cannot cross that border, so the system audio has to be copied and then
    // removed, while the microphone file already lies on the target's side.
    QTemporaryDir dataHome(QStringLiteral(QUINBLE_BINARY_DIR) + "/smart-notes-keep-XXXXXX");
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QTemporaryDir shm("/dev/shm/quinble-capture-XXXXXX");
    ASSERT_TRUE(shm.isValid());
    const QByteArray audio(300000, 'a');
    const QString system = writeFile(shm.path() + "/quinble-meeting-system-1.caf", audio);
    const QString mic = writeFile(dataHome.path() + "/quinble-meeting-mic-2.caf", "same file system");
    tool().setKeepRecordings(true);
    beginRecording();
    finishRecording({system, mic, 3, {}}, lines("Keep this.", "Yes."), {"Kept.", {}, "On-device"});
    const QString folder = MeetingSession::recordingsFolder() + "/2026-03-02T12-00-00Z";
    // The originals disappear only after they are kept, so waiting for both to be gone also means
    // that the copy can be read in full.
    ASSERT_TRUE(eventually([&] { return !QFile::exists(system) && !QFile::exists(mic); }, 30s));
    QFile kept(folder + "/quinble-meeting-system-1.caf");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), audio);
    EXPECT_TRUE(QFile::exists(folder + "/quinble-meeting-mic-2.caf"));

    // A folder that cannot take the file: it is logged and the file stays where it was.
    const QString stays = writeFile(shm.path() + "/quinble-meeting-mic-3.caf", "x");
    // The target folder does not exist. The keeper reports false and leaves the source alone, so a
    // recording is not lost when it cannot be moved.
    EXPECT_FALSE(RecordingKeeper::keepFile(stays, dataHome.path() + "/missing"));
    EXPECT_TRUE(QFile::exists(stays));
    EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Smart Notes: could not keep " + stays));
}

// A sync tool's conflict copy of a meeting (same id, another title) is listed beside the original:
// each row opens, re-summarises and trashes the file it was listed from, and no other.
TEST_F(SmartNotesToolTest, EachRowOfAConflictCopyActsOnItsOwnFileOnly) {
    const MeetingSession original = session("Planning", "We plan.");
    MeetingSession copy = original;
    copy.title = "Planning (edited on the laptop)";
    copy.transcript = lines("We plan elsewhere.", "Sure.");
    MeetingSession::save(original);
    const QString originalPath = MeetingSession::filePath(original.id);
    const QString copyPath = conflictCopyPath(original.id);
    // Written to a path of its own and not through save(), which goes by the id and would put the
    // copy over the original.
    ASSERT_TRUE(MeetingSession::write(copy, copyPath));
    const QByteArray originalBytes = readFile(originalPath);
    // Picks a row by its title, since both rows share id and date. It returns a copy, because the
    // next history() call reloads the list. An unknown title records a failure and gives an empty
    // entry.
    const auto row = [&](const QString& title) {
        for (const SessionIndex::Entry& entry : history())
            if (entry.title == title)
                return entry;
        ADD_FAILURE() << "no row " << title.toStdString();
        return SessionIndex::Entry{};
    };

    ASSERT_EQ(history().size(), 2);
    ASSERT_TRUE(tool().openSession(row(copy.title)));
    EXPECT_EQ(tool().meetingTitle(), copy.title);
    EXPECT_EQ(tool().transcript(), copy.transcript);
    tool().resummarize();
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
    EXPECT_EQ(pipeline.summaries.front().text, "You: We plan elsewhere.\nThem: Sure.");
    pipeline.takeSummary().done({"The copy's new summary", {}, "On-device"});
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));
    EXPECT_FALSE(tool().errorMessage());
    EXPECT_EQ(MeetingSession::load(copyPath), copy.withSummary({"The copy's new summary", {}, "On-device"}));
    // Compared byte by byte, so even a rewrite of the original with the same meaning but another
    // layout would be noticed.
    EXPECT_EQ(readFile(originalPath), originalBytes) << "the original is left as it was";

    tool().deleteSession(row(copy.title));
    EXPECT_FALSE(QFileInfo::exists(copyPath));
    EXPECT_EQ(readFile(originalPath), originalBytes);
    EXPECT_EQ(tool().state(), State::idle) << "the meeting shown was the one deleted";
    ASSERT_EQ(history().size(), 1);
    EXPECT_EQ(history()[0].title, original.title);

    // The original's own row: its trash removes its file as ever.
    ASSERT_TRUE(tool().openSession(row(original.title)));
    tool().deleteSession(row(original.title));
    EXPECT_FALSE(QFileInfo::exists(originalPath));
    EXPECT_TRUE(history().isEmpty());
    EXPECT_TRUE(QDir(MeetingSession::sessionsFolder()).isEmpty());
}

// The file a re-summary was started on changes before the summary comes: the summary goes into that
// file only while it holds that meeting, and the page says why when it does not; a meeting deleted
// meanwhile stays deleted. The reader is an ordinary user: root reads any file.
TEST_F(SmartNotesToolTest, AResummaryThatCannotBeSavedSaysWhyAndWritesNowhereElse) {
    const struct {
        const char* meanwhile;
        std::function<void(const QString& path)> make;
        // What the page is expected to say. A deleted file gives no message, because the user's
        // deletion is respected and there is nothing left to save into.
        std::optional<QString> said;
        bool fileStays;
    } cases[] = {
        {"nothing", [](const QString&) {}, std::nullopt, true},
        {"the file is deleted", [](const QString& path) { QFile::remove(path); }, std::nullopt, false},
        {"the file is made unreadable",
         [](const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0); },
         "Couldn’t save the new summary: Permission denied.", true},
        {"the file is replaced by another meeting",
         [](const QString& path) { MeetingSession::write(session("Other", "Else."), path); },
         "Couldn’t save the new summary: its file now holds another meeting.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        // The work of the case before has to be over before its folder is removed.
        ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));
        QDir(MeetingSession::sessionsFolder()).removeRecursively();
        const MeetingSession meeting = session("Planning", "We plan.");
        // The file name is deliberately not the meeting's id. A save that went by the id instead
        // of by the opened file would create a second file, which the last check of the loop looks
        // for.
        const QString path = MeetingSession::sessionsFolder() + "/planning-copy.json";
        ASSERT_TRUE(QDir().mkpath(MeetingSession::sessionsFolder()));
        ASSERT_TRUE(MeetingSession::write(meeting, path));
        ASSERT_EQ(history().size(), 1);
        ASSERT_TRUE(tool().openSession(history()[0]));
        tool().resummarize();
        ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
        c.make(path);
        // Read after the change and before access is reduced to an ordinary user's, so it is the
        // state that a refused save has to leave behind.
        const QByteArray before = readFile(path);
        {
            // Limited to this block, so that the save meets the file's permissions as an ordinary
            // user would, while the set-up and the checks around it keep the access they had.
            const OrdinaryFileAccess ordinary;
            pipeline.takeSummary().done({"New summary", {}, "On-device"});
            ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));
        }
        EXPECT_EQ(tool().errorMessage(), c.said);
        EXPECT_EQ(QFileInfo::exists(path), c.fileStays);
        if (c.said) {
            EXPECT_EQ(readFile(path), before) << "nothing written";
        } else if (c.fileStays) {
            EXPECT_EQ(MeetingSession::load(path), meeting.withSummary({"New summary", {}, "On-device"}));
        }
        EXPECT_FALSE(QFileInfo::exists(MeetingSession::filePath(meeting.id))) << "nor into another file";
    }
}

// Whatever moment a launch was killed at while it saved a meeting, the capture folder says that its
// meeting is saved: the next launch saves it once (unless its file is written already), transcribes
// nothing and keeps or removes its audio as that save would have. An ordinary interrupted recording
// is still taken up to be transcribed.
TEST_F(SmartNotesToolTest, AMeetingBeingSavedWhenItsLaunchWasKilledIsSavedOnceAndItsAudioDealtWith) {
    const MeetingSession meeting = session("Planning", "We plan.");
    const QString stamp = "2025-01-02T03-04-05Z"; // when it was recorded
    const QString file = "quinble-meeting-mic-1.caf";
    const QByteArray audio(300000, 'a');
    const struct {
        const char* killed;
        const char* prefix; // of its folder: a recording's, or that of a meeting an earlier launch set aside
        bool written;       // its session file was written
        bool audioLeft;     // its audio is still in the capture folder
        bool partCopied;    // a copy into the recordings folder was cut short
        bool keep;
    } kills[] = {
        {"after noting the meeting, before writing its file", "", false, true, false, true},
        {"after writing its file, before moving its audio", "", true, true, false, true},
        {"after writing its file, recordings not kept", "", true, true, false, false},
        {"while copying its audio to another file system", "", true, true, true, true},
        {"after moving its audio, before forgetting the meeting", "", true, false, false, true},
        {"saving a meeting set aside by an earlier launch", "unsaved-", true, true, false, true},
    };
    for (const auto& k : kills) {
        SCOPED_TRACE(k.killed);
        // Each case rebuilds on disk what a killed launch would have left, and the next tool()
        // call is the launch that finds it.
        m_tool.reset();
        QTemporaryDir data, cache;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        defaults->setBool("notes.keep", k.keep);
        const QString folder =
            CaptureFile::folder() + "/" + k.prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString kept = MeetingSession::recordingsFolder() + "/" + stamp;
        ASSERT_TRUE(QDir().mkpath(folder));
        // The target folder exists if the audio had already been moved or a copy had begun. The
        // launch has to go on using that folder and not take it for another meeting's and choose a
        // second name.
        if (!k.audioLeft || k.partCopied) {
            ASSERT_TRUE(QDir().mkpath(kept));
        }
        if (k.audioLeft)
            writeFile(folder + "/" + file, audio);
        else
            writeFile(kept + "/" + file, audio);
        if (k.partCopied)
            writeFile(kept + "/." + file + ".part", audio.left(4096));
        // The note in the capture folder that its meeting is being saved. It is what lets the
        // launch finish the save instead of transcribing the audio again.
        ASSERT_TRUE(UnsavedMeeting::markSaved(meeting, folder));
        if (k.written) {
            ASSERT_TRUE(MeetingSession::save(meeting));
        }
        // 0 in the case whose file was not written yet, where the comparison below is skipped.
        // Otherwise it shows whether the launch left the finished file alone or replaced it.
        const quint64 writtenAs = inode(MeetingSession::filePath(meeting.id));
        // An ordinary interrupted recording beside it.
        const QString interrupted =
            CaptureFile::folder() + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(QDir().mkpath(interrupted));
        writeFile(interrupted + "/quinble-meeting-mic-2.caf", audio);

        // This call is the launch. The fake pipeline was given no left-behind meetings, so the
        // interrupted recording is not processed here; the end of the loop checks that it is still
        // on offer.
        EXPECT_NE(tool().state(), State::processing);
        ASSERT_TRUE(eventually([&] { return !tool().isBusy() && !QFileInfo::exists(folder); }, 30s))
            << QDir(folder)
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                   .join(", ")
                   .toStdString();
        EXPECT_TRUE(pipeline.transcriptions.empty()) << "nothing transcribed again";
        EXPECT_EQ(MeetingSession::loadAll(), QList{meeting});
        if (k.written) {
            EXPECT_EQ(inode(MeetingSession::filePath(meeting.id)), writtenAs) << "not written again";
        }
        const QDir recordings(MeetingSession::recordingsFolder());
        if (k.keep) {
            // Exactly one folder with the plain stamp: the audio joined what the earlier launch
            // had begun, without a second folder that has the id added.
            EXPECT_EQ(recordings.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{stamp});
            // Hidden files are listed too, so a cut-short .part copy that was left lying there
            // would show up beside the audio.
            EXPECT_EQ(QDir(kept).entryList(QDir::Files | QDir::Hidden), QStringList{file});
            EXPECT_EQ(readFile(kept + "/" + file), audio);
        } else {
            EXPECT_TRUE(recordings.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        }
        const QList<std::shared_ptr<CaptureClaim>> left = CaptureClaim::leftovers();
        // Only the ordinary recording may be left to take up. The folder of the saved meeting is
        // gone, and the interrupted one was neither removed nor mistaken for a saved meeting.
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(left[0]->path(), interrupted);
    }
}

} // namespace
