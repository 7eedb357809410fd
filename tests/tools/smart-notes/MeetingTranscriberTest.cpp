/*
 * Recordings of the system sound and the microphone are turned into speaker lines, with fakes in
 * place of the recogniser and the local model. start() begins a transcription, the fake keeps each
 * recognition in recognition.runs, and the test calls the stored handler to play the recogniser's
 * part. The handler may be called from any thread, but the answer reaches the test only while
 * eventually() is waiting. Every answer is added to a list, so a second one would be seen. Tests
 * that expect silence wait for a fixed time before they check.
 */
#include "tools/smart-notes/MeetingTranscriber.h"

#include "support/Eventually.h"
#include "support/FakeSpeechModelEngine.h"
#include "support/FakeSpeechRecognition.h"
#include "support/TempLogFolder.h"
#include "tools/smart-notes/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using Segment = SpeechRecognition::Segment;

namespace {

// A TranscriptLine also has an id that is new for every line, so expected lines could not be
// compared with it directly. This form leaves the id out; the segment test checks separately that
// ids are set.
struct Line {
    QString speaker;
    QString text;
    double start;
    bool operator==(const Line&) const = default;
};

std::vector<Line> plain(const QList<TranscriptLine>& lines) {
    std::vector<Line> out;
    for (const TranscriptLine& line : lines)
        out.push_back({line.speaker, line.text, line.start});
    return out;
}

// GoogleTest finds this function by its name and argument type and uses it for the elements of a
// vector too. Without it, a failed comparison would print raw bytes.
void PrintTo(const Line& line, std::ostream* os) {
    *os << line.speaker.toStdString() << " '" << line.text.toStdString() << "' @" << line.start;
}

// Lets queued answers arrive without waiting for anything in particular.
void settle() {
    // The condition is never true, so the full 100 ms pass. That is what lets a test say that
    // nothing more has arrived.
    eventually([] { return false; }, 100ms);
}

class MeetingTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(logs.folder()); }

    // The limit can be shortened by a test, because waiting for the real one would make the stall
    // tests slow.
    MeetingTranscriber::Engines
    engines(std::chrono::milliseconds timeout = MeetingTranscriber::kRecognitionTimeout) {
        return {whisper, recognition, timeout};
    }
    // Starts a transcription; the answers land in `answers`.
    void start(const std::optional<QString>& system, const std::optional<QString>& mic,
               TranscriptionEngine engine = TranscriptionEngine::appleSpeech,
               std::chrono::milliseconds timeout = MeetingTranscriber::kRecognitionTimeout) {
        // The context is the receiver of the answer, so it decides whether the answer may still be
        // delivered. Answers are appended, not overwritten, which makes an answer given twice
        // visible as a size of 2.
        MeetingTranscriber::transcribe(system, mic, engine, engines(timeout), context.get(),
                                       [this](QList<TranscriptLine> lines) { answers.push_back(lines); });
    }
    // Answers each recognition as it is asked for, in order, with a final result of its segments.
    void answerRuns(const std::vector<QList<Segment>>& results) {
        // Each handler is called only after its run has appeared, so this works even if the second
        // file is not started until the first one is answered. A failed ASSERT leaves only this
        // helper, and the caller then fails at its own wait.
        for (std::size_t i = 0; i < results.size(); ++i) {
            ASSERT_TRUE(eventually([&] { return recognition.runs.size() > i; }))
                << "run " << i << " never started";
            recognition.runs[i].handler(FakeSpeechRecognition::finalResult(results[i]), std::nullopt);
        }
    }
    // A local model that is ready and recognises every file as `result`.
    void load(const ModelResult<QStringList>& result) {
        // The old model is unloaded first, because a test may call this twice and the second load
        // has to start from an empty state. The new result is set in between, while no model is
        // loaded. Both waits are also needed for the local flags, since the callbacks write to
        // them by reference.
        bool unloaded = false;
        whisper.unload(context.get(), [&] { unloaded = true; });
        ASSERT_TRUE(eventually([&] { return unloaded; }));
        speech.recognized = result;
        std::optional<bool> loaded;
        whisper.load({}, context.get(), [&](bool ok) { loaded = ok; });
        ASSERT_TRUE(eventually([&] { return loaded.has_value(); }));
        ASSERT_TRUE(*loaded);
    }

    TempLogFolder logs;
    FakeSpeechRecognition recognition;
    FakeSpeechModelEngine speech;
    // Held by pointer so that a test can destroy it in the middle of a recognition.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    std::vector<QList<TranscriptLine>> answers;
    WhisperTranscriber whisper{speech}; // last: its worker finishes before the rest goes
};

// Segments are gathered until one ends with a full stop, question mark or exclamation mark, and
// whatever is left at the end forms a last line. The line's time is that of its first segment,
// even a blank one: after "Wow!" the blank at 0.5 opens the next line, so "ok?" is given 0.5 and
// not its own 0.9. When only blank segments exist, the whole formatted string is used at time 0,
// untrimmed.
TEST(MeetingTranscriberLines, FromRecognisedSegments) {
    const struct {
        const char* name;
        QList<Segment> segments;
        QString formatted;
        std::vector<Line> want;
    } cases[] = {
        {"cut at sentence ends",
         {{"Hello", 0.0}, {"there.", 0.4}, {"How", 1.2}, {"are", 1.5}, {"you?", 1.7}},
         {},
         {{"You", "Hello there.", 0.0}, {"You", "How are you?", 1.2}}},
        {"no sentence end: one line at the last segment",
         {{"so", 2.0}, {"then", 2.5}, {"we", 3.0}},
         {},
         {{"You", "so then we", 2.0}}},
        {"a quotation mark after the full stop ends nothing",
         {{"He", 0.0}, {"said", 0.3}, {"\"stop.\"", 0.6}, {"Then", 1.0}},
         {},
         {{"You", "He said \"stop.\" Then", 0.0}}},
        {"a line starts at its first segment and is trimmed of spaces",
         {{"Wow!", 0.0}, {" ", 0.5}, {"ok?", 0.9}},
         {},
         {{"You", "Wow!", 0.0}, {"You", "ok?", 0.5}}},
        {"blank segments fall back to the whole formatted string",
         {{" ", 0.2}, {"\t", 0.4}},
         " hm ",
         {{"You", " hm ", 0.0}}},
        {"nothing at all", {}, "", {}},
    };
    for (const auto& c : cases) {
        SpeechRecognition::Transcription transcription{c.segments, c.formatted};
        // A null string in the table means that the joined text of the segments is to be used. The
        // last case gives "", which is empty but not null, and is therefore passed on as it is.
        if (c.formatted.isNull())
            transcription.formattedString =
                FakeSpeechRecognition::finalResult(c.segments).bestTranscription.formattedString;
        const QList<TranscriptLine> lines = MeetingTranscriber::linesFromTranscription(transcription, "You");
        EXPECT_EQ(plain(lines), c.want) << c.name;
        for (const TranscriptLine& line : lines)
            EXPECT_FALSE(line.id.isNull()) << c.name;
    }
}

// Plain text carries no times, so the position of the sentence takes their place: 0 for the first,
// 1 for the second. These are not seconds. Text made only of blanks is kept as one line instead of
// giving an empty list.
TEST(MeetingTranscriberLines, FromLocalModelText) {
    const struct {
        QString text;
        std::vector<Line> want;
    } cases[] = {
        {"Hi. How are you?", {{"Them", "Hi.", 0}, {"Them", "How are you?", 1}}},
        {"One.\n\n  Two!  ", {{"Them", "One.", 0}, {"Them", "Two!", 1}}},
        {"   ", {{"Them", "   ", 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain(MeetingTranscriber::linesFromText(c.text, "Them")), c.want) << c.text.toStdString();
}

// The microphone file is recognised first and its lines win a tie. In the first case A and C both
// start at 1.0, so A comes before C, then D at 2.0 and B at 3.0. With neither file the caller
// still gets an answer, an empty list, and does not wait forever.
TEST_F(MeetingTranscriberTest, MergesBothFilesByStartWithTheMicrophoneFirst) {
    const struct {
        const char* name;
        std::optional<QString> system;
        std::optional<QString> mic;
        std::vector<QList<Segment>> results; // per recognition, in the order asked
        QStringList paths;                   // the files recognised, in order
        std::vector<Line> want;
    } cases[] = {
        {"both files",
         "/c/system.caf",
         "/c/mic.caf",
         {{{"A.", 1.0}, {"B.", 3.0}}, {{"C.", 1.0}, {"D.", 2.0}}},
         {"/c/mic.caf", "/c/system.caf"},
         {{"You", "A.", 1.0}, {"Them", "C.", 1.0}, {"Them", "D.", 2.0}, {"You", "B.", 3.0}}},
        {"only the system file",
         "/c/system.caf",
         std::nullopt,
         {{{"Fine.", 0.5}}},
         {"/c/system.caf"},
         {{"Them", "Fine.", 0.5}}},
        {"only the microphone file",
         std::nullopt,
         "/c/mic.caf",
         {{{"Hi", 0.2}, {"all.", 0.6}}},
         {"/c/mic.caf"},
         {{"You", "Hi all.", 0.2}}},
        {"neither", std::nullopt, std::nullopt, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The fake keeps its records from one case to the next, and answerRuns counts from index
        // 0, so old runs have to go before the next start.
        recognition.runs.clear();
        recognition.locales.clear();
        answers.clear();
        start(c.system, c.mic);
        answerRuns(c.results);
        ASSERT_TRUE(eventually([&] { return !answers.empty(); })) << c.name;
        EXPECT_EQ(plain(answers.front()), c.want) << c.name;
        QStringList paths;
        for (const auto& run : recognition.runs) {
            paths.append(run.request.audioPath);
            EXPECT_TRUE(run.request.requiresOnDeviceRecognition) << c.name;
            // Punctuation has to be asked for, because lines are cut at sentence ends; without it
            // a whole recording would become a single line.
            EXPECT_TRUE(run.request.addsPunctuation) << c.name;
        }
        EXPECT_EQ(paths, c.paths) << c.name;
        EXPECT_EQ(recognition.locales, QStringList(c.paths.size(), "en-US")) << c.name;
    }
    settle();
    EXPECT_EQ(answers.size(), 1u);
    // The log is not cleared between cases, so this counts one line per case, including the one
    // without files.
    EXPECT_EQ(TempLogFolder::loggedText().count("Transcribe engine=PocketSphinx useWhisper=false"), 4);
}

TEST_F(MeetingTranscriberTest, LocalModelLinesInterleaveBySentenceAndFallBackWhenItGivesNothing) {
    // The fake gives the same text for both files. Their sentences are numbered 0 and 1, so
    // sorting by start puts both first sentences ahead of both second ones. The logged 16
    // characters are the length of "Hi. How are you?".
    load(ModelResult<QStringList>::success({"Hi. How are you?"}));

    start("/c/system.caf", "/c/mic.caf", TranscriptionEngine::whisper);
    ASSERT_TRUE(eventually([&] { return !answers.empty(); }));
    EXPECT_EQ(
        plain(answers.back()),
        (std::vector<Line>{
            {"You", "Hi.", 0}, {"Them", "Hi.", 0}, {"You", "How are you?", 1}, {"Them", "How are you?", 1}}));
    EXPECT_TRUE(recognition.runs.empty());
    EXPECT_TRUE(TempLogFolder::loggedText().contains("Transcribe engine=Whisper useWhisper=true"));
    EXPECT_TRUE(TempLogFolder::loggedText().contains("Transcriber[You]: whisper 16 chars"));

    // Empty text from the local model: the recogniser takes each file.
    load(ModelResult<QStringList>::success({}));
    answers.clear();
    start("/c/system.caf", "/c/mic.caf", TranscriptionEngine::whisper);
    // The results are given in the order of recognition, microphone first, but the lines are
    // expected by time, so the system line at 0.1 comes before the microphone line at 0.3.
    answerRuns({{{"Mine.", 0.3}}, {{"Theirs.", 0.1}}});
    ASSERT_TRUE(eventually([&] { return !answers.empty(); }));
    EXPECT_EQ(plain(answers.back()), (std::vector<Line>{{"Them", "Theirs.", 0.1}, {"You", "Mine.", 0.3}}));
}

TEST_F(MeetingTranscriberTest, TheLocalModelIsUsedOnlyWhenReady) {
    start(std::nullopt, "/c/mic.caf", TranscriptionEngine::whisper);
    answerRuns({{{"Hello.", 0.0}}});
    ASSERT_TRUE(eventually([&] { return !answers.empty(); }));
    EXPECT_EQ(plain(answers.back()), (std::vector<Line>{{"You", "Hello.", 0.0}}));
    // Asking for a transcription must not start building a model that is not loaded. The request
    // goes to the recogniser instead, and the log shows both the engine asked for and the fact
    // that it was not used.
    EXPECT_EQ(speech.builds, 0);
    EXPECT_TRUE(TempLogFolder::loggedText().contains("Transcribe engine=Whisper useWhisper=false"));
}

TEST_F(MeetingTranscriberTest, AFailedRecognitionGivesNoLinesForThatFile) {
    const struct {
        const char* name;
        bool makes;
        bool available;
        // Reports of the recogniser, in order: an error text, or none for a final "Late." result.
        std::vector<std::optional<QString>> reports;
        QString logged;
        int recognitions;
    } cases[] = {
        {"no recogniser", false, true, {}, "ERROR] Transcriber[Them]: no recognizer (auth=3)", 0},
        {"recogniser not available",
         true,
         false,
         {},
         "Transcriber[Them]: available=false onDevice=true auth=3",
         0},
        {"an error before the final result",
         true,
         true,
         {QString("no audio"), std::nullopt},
         "ERROR] Transcriber[Them] error: no audio",
         1},
    };
    // The log grows over the cases, and each one looks for a message that the others do not
    // produce. In the last case the error settles the outcome: the final result that follows it
    // must neither give a second answer nor bring back its "Late." line.
    for (const auto& c : cases) {
        recognition.makes = c.makes;
        recognition.available = c.available;
        recognition.runs.clear();
        answers.clear();
        start("/c/system.caf", std::nullopt);
        if (c.recognitions > 0) {
            ASSERT_TRUE(eventually([&] { return !recognition.runs.empty(); })) << c.name;
            for (const auto& error : c.reports) {
                if (error)
                    recognition.runs[0].handler(std::nullopt, error);
                else
                    recognition.runs[0].handler(FakeSpeechRecognition::finalResult({{"Late.", 0}}),
                                                std::nullopt);
            }
        }
        ASSERT_TRUE(eventually([&] { return !answers.empty(); })) << c.name;
        settle();
        EXPECT_EQ(answers.size(), 1u) << c.name;
        EXPECT_TRUE(answers.front().isEmpty()) << c.name;
        EXPECT_EQ(int(recognition.runs.size()), c.recognitions) << c.name;
        EXPECT_TRUE(TempLogFolder::loggedText().contains(c.logged))
            << c.name << "\n"
            << TempLogFolder::loggedText().toStdString();
    }
    // The line with the segment count is written for a successful recognition, so its absence
    // covers all the cases at once.
    EXPECT_FALSE(TempLogFolder::loggedText().contains("segments,"));
}

TEST_F(MeetingTranscriberTest, APartialReportWaitsForTheFinalResult) {
    start(std::nullopt, "/c/mic.caf");
    ASSERT_TRUE(eventually([&] { return !recognition.runs.empty(); }));
    // The partial text "Hel" must not be answered and must not show up later either: the final
    // result replaces it. That leaves two segments and the ten characters of "Hello all.".
    SpeechRecognition::Result partial = FakeSpeechRecognition::finalResult({{"Hel", 0}});
    partial.isFinal = false;
    recognition.runs[0].handler(partial, std::nullopt);
    settle();
    EXPECT_TRUE(answers.empty());
    recognition.runs[0].handler(FakeSpeechRecognition::finalResult({{"Hello", 0}, {"all.", 0.5}}),
                                std::nullopt);
    ASSERT_TRUE(eventually([&] { return !answers.empty(); }));
    EXPECT_EQ(plain(answers.front()), (std::vector<Line>{{"You", "Hello all.", 0}}));
    EXPECT_TRUE(TempLogFolder::loggedText().contains("Transcriber[You]: 2 segments, 10 chars"));
}

// The caller is answered once: by the stall timeout, which stops the recogniser, or by the result.
TEST_F(MeetingTranscriberTest, TheGuardAnswersOnceWhicheverComesFirst) {
    // The 50 ms limit passes with no report at all, so the answer is empty. The message below
    // gives the same limit in seconds, 0.05.
    start(std::nullopt, "/c/mic.caf", TranscriptionEngine::appleSpeech, 50ms);
    ASSERT_TRUE(eventually([&] { return !answers.empty(); }));
    EXPECT_TRUE(answers.front().isEmpty());
    ASSERT_EQ(recognition.runs.size(), 1u);
    EXPECT_TRUE(recognition.runs[0].task->cancelled);
    // The final result after the timeout, from the recogniser's thread, is dropped without a word.
    std::thread late([&] {
        recognition.runs[0].handler(FakeSpeechRecognition::finalResult({{"Too", 0}, {"late.", 1}}),
                                    std::nullopt);
    });
    late.join();
    settle();
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_FALSE(TempLogFolder::loggedText().contains("segments,"));
    EXPECT_TRUE(TempLogFolder::loggedText().contains(
        "[ERROR] Transcriber[You]: no progress for 0.05 s; stopped after 0 s of audio with 0 lines"))
        << TempLogFolder::loggedText().toStdString();

    // A result first: the later timeout neither answers again nor stops anything.
    answers.clear();
    recognition.runs.clear();
    start(std::nullopt, "/c/mic.caf", TranscriptionEngine::appleSpeech, 200ms);
    ASSERT_TRUE(eventually([&] { return !recognition.runs.empty(); }));
    std::thread early([&] {
        recognition.runs[0].handler(FakeSpeechRecognition::finalResult({{"In", 0}, {"time.", 1}}),
                                    std::nullopt);
    });
    early.join();
    ASSERT_TRUE(eventually([&] { return !answers.empty(); }));
    // Waiting 400 ms goes well past the 200 ms limit, so a timer still running after the result
    // would have fired by now and left a second answer or a cancelled task.
    eventually([] { return false; }, 400ms);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(plain(answers.front()), (std::vector<Line>{{"You", "In time.", 0}}));
    EXPECT_FALSE(recognition.runs[0].task->cancelled);
}

// However long the audio, a recogniser that goes on hearing it is waited for; one that stops moving
// is cancelled, and the lines it reported by then are kept.
TEST_F(MeetingTranscriberTest, OnlyARecogniserThatStopsMovingIsCancelled) {
    const struct {
        const char* name;
        int steps;     // 20 ms each, as the recogniser hears 10 s of audio per step
        bool finishes; // a final result after the last step; else it stalls there
        std::vector<Line> want;
    } cases[] = {
        {"slower than the limit, but moving",
         150,
         true,
         {{"You", "Said first.", 0}, {"You", "Then the rest.", 500}}},
        {"stops moving", 20, false, {{"You", "Said first.", 0}}},
    };
    // The first case takes 150 * 20 ms = 3 s, three times the limit, and must still finish,
    // because the heard time moves every 20 ms. The second stops after 20 steps, about 0.4 s, with
    // 200 s of audio heard, and is cancelled once a further second brings no movement.
    for (const auto& c : cases) {
        answers.clear();
        recognition.runs.clear();
        start(std::nullopt, "/c/mic.caf", TranscriptionEngine::appleSpeech, 1s);
        ASSERT_TRUE(eventually([&] { return !recognition.runs.empty(); })) << c.name;
        // A copy, so that the thread below works with its own handler and task pointer and does
        // not touch the fake's list.
        const FakeSpeechRecognition::Run run = recognition.runs[0];
        EXPECT_TRUE(run.request.shouldReportPartialResults) << c.name;
        std::thread recogniser([&] {
            SpeechRecognition::Result partial =
                FakeSpeechRecognition::finalResult({{"Said", 0}, {"first.", 1}});
            partial.isFinal = false;
            for (int i = 1; i <= c.steps; ++i) {
                run.task->heard = 10.0 * i;
                // The one partial report comes early, at 100 s of audio. If the recogniser stalls,
                // its line is the answer. If the recogniser finishes, the final result contains
                // the same words again and replaces it, so the line must not appear twice.
                if (i == 5)
                    run.handler(partial, std::nullopt);
                std::this_thread::sleep_for(20ms);
            }
            if (c.finishes)
                run.handler(FakeSpeechRecognition::finalResult(
                                {{"Said", 0}, {"first.", 1}, {"Then", 500}, {"the", 501}, {"rest.", 502}}),
                            std::nullopt);
        });
        // The outcome is stored and the thread joined before it is asserted. An ASSERT that
        // returned earlier would destroy a thread still running, which ends the whole test
        // program.
        const bool answered = eventually([&] { return !answers.empty(); }, 20s);
        recogniser.join();
        ASSERT_TRUE(answered) << c.name;
        settle();
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(plain(answers.front()), c.want) << c.name;
        // Cancelling is expected exactly when the recogniser stalled; a finished one must be left
        // alone.
        EXPECT_EQ(bool(run.task->cancelled), !c.finishes) << c.name;
    }
    EXPECT_EQ(TempLogFolder::loggedText().count("no progress"), 1);
    EXPECT_TRUE(TempLogFolder::loggedText().contains(
        "Transcriber[You]: no progress for 1 s; stopped after 200 s of audio with 1 lines"))
        << TempLogFolder::loggedText().toStdString();
}

TEST_F(MeetingTranscriberTest, NoAnswerReachesAContextThatIsGone) {
    start(std::nullopt, "/c/mic.caf");
    ASSERT_TRUE(eventually([&] { return !recognition.runs.empty(); }));
    // The context goes away while the recognition is still open. The handler must remain callable
    // after that, and its result is dropped instead of being delivered to a receiver that no
    // longer exists.
    context.reset();
    recognition.runs[0].handler(FakeSpeechRecognition::finalResult({{"Bye.", 0}}), std::nullopt);
    settle();
    EXPECT_TRUE(answers.empty());
}

TEST_F(MeetingTranscriberTest, AuthorisationIsTrueOnlyForAuthorised) {
    for (int status : {0, 1, 2, 3}) {
        recognition.status = status;
        std::optional<bool> granted;
        MeetingTranscriber::authorize(recognition, context.get(), [&](bool ok) { granted = ok; });
        // The callback must not run inside the call, even when the status is known at once. A
        // caller can rely on its own code after authorize() running first.
        EXPECT_FALSE(granted) << "answered before returning";
        // The callback writes to a variable of this round by reference, so the round must not end
        // before it has arrived. Of the four statuses, 3 is the one that grants access.
        ASSERT_TRUE(eventually([&] { return granted.has_value(); }));
        EXPECT_EQ(*granted, status == 3) << status;
    }
}

} // namespace
