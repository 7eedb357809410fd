#include "platform/speech/engine/PocketSphinxRecognition.h"
#include "support/ContinuousSpeech.h"
#include "support/Eventually.h"
#include "support/SpeechRecognitionTesting.h"

#include <QElapsedTimer>
#include <QSet>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Long enough that its first and last minutes are apart.
constexpr double kTalkSeconds = 180;
// Where the cancel comes: the final search of that much talk as one utterance takes far longer than
// a cancel may.
constexpr double kCancelAt = 200;

// Talk without a pause long enough to end an utterance, as a room or a system-audio stream gives,
// through the real recogniser.
class PocketSphinxContinuousSpeechTest : public SpeechRecognitionTest {
protected:
    QString talk(const QString& name, double seconds) {
        const QString file = recording(name);
        EXPECT_TRUE(ContinuousSpeech::write(file, seconds, kRate, kChannels, kFormat));
        return file;
    }
};

// The whole side comes out, through the transcriber as a meeting uses it: lines from the first minute
// to the last, none of it a long stretch without a line, made of the words that were said.
TEST_F(PocketSphinxContinuousSpeechTest, TalkWithoutPausesComesOutAsLinesAcrossAllOfIt) {
    const std::optional<QList<TranscriptLine>> lines = transcribe(talk("talk", kTalkSeconds), 420s);
    ASSERT_TRUE(lines);

    ASSERT_FALSE(lines->isEmpty()) << TempLogFolder::loggedText().toStdString();
    EXPECT_LT(lines->front().start, 60);
    EXPECT_GT(lines->back().start, kTalkSeconds - 60);
    double previous = 0;
    for (const TranscriptLine& line : *lines) {
        EXPECT_LT(line.start - previous, 40)
            << "no line between " << previous << " s and " << line.start << " s";
        previous = line.start;
    }
    const QStringList said = ContinuousSpeech::words();
    const auto [known, total] = wordsSaid(*lines, QSet<QString>(said.begin(), said.end()));
    EXPECT_GE(known * 2, total) << known << " of " << total << " words were said";
}

// However long the talk has gone on, a cancel ends the recognition within seconds, and the
// recogniser's thread takes the next file at once.
TEST_F(PocketSphinxContinuousSpeechTest, ACancelFreesTheRecognisersThreadWithinSeconds) {
    const QString file = talk("talk", kCancelAt + 40);
    const QString next = talk("next", 5);
    std::unique_ptr<SpeechRecognition> recognition(quinbleCreateSpeechRecognition(&appLog));
    const auto recognizer = makeSpeechRecognizer(*recognition);
    ASSERT_TRUE(recognizer && recognizer->isAvailable());

    SpeechRecognitionReports cancelled;
    const auto task = recognizer->recognize({file, true, true}, cancelled.handler());
    ASSERT_TRUE(eventually([&] { return task->heardSeconds() >= kCancelAt; }, 420s));
    task->cancel();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(eventually([&] { return cancelled.answered(); }, 120s));
    EXPECT_LT(clock.elapsed(), 8'000);
    {
        std::lock_guard lock(cancelled.mutex);
        EXPECT_FALSE(cancelled.result);
        EXPECT_EQ(cancelled.error, "recognition was cancelled");
    }

    SpeechRecognitionReports following;
    recognizer->recognize({next, true, true}, following.handler());
    ASSERT_TRUE(eventually([&] { return following.answered(); }, 60s));
    EXPECT_LT(clock.elapsed(), 20'000);
    std::lock_guard lock(following.mutex);
    ASSERT_TRUE(following.result) << following.error.value_or("").toStdString();
    EXPECT_TRUE(following.result->isFinal);
    EXPECT_FALSE(following.result->bestTranscription.segments.isEmpty());
}

} // namespace
