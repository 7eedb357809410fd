#include "platform/speech/engine/PocketSphinxRecognition.h"

#include "platform/speech/LoadedSpeechRecognition.h"
#include "support/Eventually.h"
#include "support/SpeechClips.h"
#include "support/SpeechRecognitionTesting.h"
#include "support/TempLogFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace std::chrono_literals;

namespace {

class PocketSphinxRecognitionTest : public SpeechRecognitionTest {
protected:
    QString clip(const QString& name, const QList<SpeechClips::Piece>& pieces) {
        const QString file = recording(name);
        EXPECT_TRUE(SpeechClips::write(file, pieces, kRate, kChannels, kFormat));
        return file;
    }
};

TEST_F(PocketSphinxRecognitionTest, TheModuleIsBuiltBesideTheProgramAndHoldsTheFactory) {
    const QString path = engineModulePath(QStringLiteral("quinble-speech"));
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    QLibrary module(path);
    EXPECT_NE(module.resolve("quinbleCreateSpeechRecognition"), nullptr)
        << module.errorString().toStdString();
}

// Without the module no recogniser is made, which the transcriber logs and survives; consent needs
// no module at all.
TEST_F(PocketSphinxRecognitionTest, WithoutTheModuleThereIsNoRecogniser) {
    LoadedSpeechRecognition recognition(dir.filePath("no-such-folder/libquinble-speech.so"));
    EXPECT_EQ(recognition.authorizationStatus(), SpeechRecognition::kAuthorized);
    EXPECT_FALSE(TempLogFolder::loggedText().contains("Engine module unavailable"));
    EXPECT_EQ(makeSpeechRecognizer(recognition), nullptr);
    EXPECT_TRUE(TempLogFolder::loggedText().contains("Engine module unavailable"))
        << TempLogFolder::loggedText().toStdString();
}

// Two utterances of the packaged read speech, through the module and the transcriber: a line each,
// in order, made of the words that were read.
TEST_F(PocketSphinxRecognitionTest, ARecordingBecomesLinesWithRisingStartsAndWordsOfItsText) {
    const QString file = clip("meeting", {{"0880"}, {{}, 1.0}, {"0930"}});
    const std::optional<QList<TranscriptLine>> lines = transcribe(file, 60s);
    ASSERT_TRUE(lines);

    ASSERT_GE(lines->size(), 2) << TempLogFolder::loggedText().toStdString();
    QSet<QString> read;
    for (const QString id : {"0880", "0930"})
        for (const QString& word : SpeechClips::words(id))
            read.insert(word);
    double previous = -1;
    for (const TranscriptLine& line : *lines) {
        EXPECT_EQ(line.speaker, "Them");
        EXPECT_GT(line.start, previous) << line.text.toStdString();
        previous = line.start;
        EXPECT_TRUE(line.text.endsWith(u'.')) << line.text.toStdString();
    }
    const auto [known, total] = wordsSaid(*lines, read);
    // The second clip begins after the first (2.99 s) and the pause.
    EXPECT_LT(lines->front().start, 1.0);
    EXPECT_GT(lines->back().start, 3.5);
    EXPECT_LT(lines->back().start, 4.6);
    EXPECT_GE(known * 10, total * 7) << known << " of " << total << " words were read";
    for (const char* word : {"he", "man", "might", "made"})
        EXPECT_TRUE(lines->front().text.contains(word) || lines->back().text.contains(word)) << word;
    EXPECT_TRUE(
        TempLogFolder::loggedText().contains("Transcriber[Them]: available=true onDevice=true auth=3"));
}

// The decoder counts frames from its stream's start: a second file on the same recogniser is timed
// from its own start again, not from where the first ended.
TEST_F(PocketSphinxRecognitionTest, WordsAreTimedFromTheStartOfEachFile) {
    const QString file = clip("paused", {{{}, 2.0}, {"0930"}});
    std::unique_ptr<SpeechRecognition> recognition(quinbleCreateSpeechRecognition(&appLog));
    const auto recognizer = makeSpeechRecognizer(*recognition);
    ASSERT_TRUE(recognizer && recognizer->isAvailable());
    std::vector<double> firsts;
    for (int pass = 0; pass < 2; ++pass) {
        SpeechRecognitionReports reports;
        recognizer->recognize({file, true, true}, reports.handler());
        ASSERT_TRUE(eventually([&] { return reports.answered(); }, 60s));
        std::lock_guard lock(reports.mutex);
        ASSERT_TRUE(reports.result && reports.result->isFinal) << reports.error.value_or("").toStdString();
        const auto& segments = reports.result->bestTranscription.segments;
        ASSERT_FALSE(segments.isEmpty());
        double previous = 0;
        for (const auto& segment : segments) {
            EXPECT_GE(segment.timestamp, previous) << segment.substring.toStdString();
            previous = segment.timestamp;
            EXPECT_FALSE(segment.substring.contains(u'<') || segment.substring.contains(u'[') ||
                         segment.substring.contains(u'('))
                << segment.substring.toStdString();
        }
        EXPECT_LT(previous, 5.4); // the file is 5.3 s long
        EXPECT_TRUE(segments.back().substring.endsWith(u'.'));
        firsts.push_back(segments.front().timestamp);
    }
    EXPECT_GT(firsts[0], 1.8);
    EXPECT_LT(firsts[0], 2.6);
    EXPECT_DOUBLE_EQ(firsts[1], firsts[0]);
}

// As it decodes, the recogniser tells how far into the file it has got and, when asked, reports what
// it has found so far: the words of the final result up to there.
TEST_F(PocketSphinxRecognitionTest, ItReportsHowFarItHasHeardAndWhatItFoundSoFar) {
    const QString file = clip("two", {{"0880"}, {{}, 1.0}, {"0930"}});
    std::unique_ptr<SpeechRecognition> recognition(quinbleCreateSpeechRecognition(&appLog));
    const auto recognizer = makeSpeechRecognizer(*recognition);
    ASSERT_TRUE(recognizer && recognizer->isAvailable());
    std::mutex mutex;
    QList<SpeechRecognition::Result> results;
    std::vector<double> heard;
    std::shared_ptr<SpeechRecognition::Task> task;
    {
        std::lock_guard lock(mutex);
        task = recognizer->recognize(
            {file, true, true, true},
            [&](const std::optional<SpeechRecognition::Result>& result, const std::optional<QString>&) {
                std::lock_guard lock(mutex);
                heard.push_back(task->heardSeconds());
                if (result)
                    results.append(*result);
            });
    }
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(mutex);
            return !results.isEmpty() && results.back().isFinal;
        },
        60s));
    std::lock_guard lock(mutex);
    // The file is 7.3 s long (2.99 s, a second's pause, 3.3 s).
    EXPECT_GT(task->heardSeconds(), 7.0);
    EXPECT_LT(task->heardSeconds(), 7.6);
    ASSERT_GE(results.size(), 2) << "no report before the end";
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_LT(heard.front(), 7.0);
    const SpeechRecognition::Transcription& first = results.front().bestTranscription;
    const SpeechRecognition::Transcription& final = results.back().bestTranscription;
    EXPECT_FALSE(results.front().isFinal);
    ASSERT_FALSE(first.segments.isEmpty());
    ASSERT_LT(first.segments.size(), final.segments.size());
    for (qsizetype i = 0; i < first.segments.size(); ++i) {
        EXPECT_EQ(first.segments[i].substring, final.segments[i].substring);
        EXPECT_EQ(first.segments[i].timestamp, final.segments[i].timestamp);
    }
    EXPECT_TRUE(final.formattedString.startsWith(first.formattedString));
}

TEST_F(PocketSphinxRecognitionTest, OnlyUsEnglishAndOnlyWithItsModel) {
    std::unique_ptr<SpeechRecognition> recognition(quinbleCreateSpeechRecognition(&appLog));
    EXPECT_EQ(makeSpeechRecognizer(*recognition, "de-DE"), nullptr);

    PocketSphinxRecognition missing(&appLog, dir.filePath("no-model").toStdString());
    const auto recognizer = makeSpeechRecognizer(missing);
    ASSERT_NE(recognizer, nullptr);
    EXPECT_FALSE(recognizer->isAvailable());
    EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());
    EXPECT_TRUE(TempLogFolder::loggedText().contains("ERROR] Speech recogniser unavailable:"))
        << TempLogFolder::loggedText().toStdString();
    SpeechRecognitionReports reports;
    recognizer->recognize({clip("short", {{"0880"}}), true, true}, reports.handler());
    ASSERT_TRUE(eventually([&] { return reports.answered(); }, 60s));
    std::lock_guard lock(reports.mutex);
    EXPECT_FALSE(reports.result);
    EXPECT_TRUE(reports.error);
}

TEST_F(PocketSphinxRecognitionTest, AnUnreadableFileIsAnError) {
    std::unique_ptr<SpeechRecognition> recognition(quinbleCreateSpeechRecognition(&appLog));
    const auto recognizer = makeSpeechRecognizer(*recognition);
    ASSERT_TRUE(recognizer);
    QFile junk(dir.filePath("junk.caf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not audio at all");
    junk.close();
    for (const QString& file : {dir.filePath("missing.caf"), junk.fileName()}) {
        SpeechRecognitionReports reports;
        recognizer->recognize({file, true, true}, reports.handler());
        ASSERT_TRUE(eventually([&] { return reports.answered(); }, 60s));
        std::lock_guard lock(reports.mutex);
        EXPECT_FALSE(reports.result) << file.toStdString();
        ASSERT_TRUE(reports.error) << file.toStdString();
        EXPECT_TRUE(reports.error->startsWith("cannot read the recording: ")) << reports.error->toStdString();
    }
}

// A cancelled recognition stops within a block, and ending the recogniser stops and joins its thread
// without waiting for a long file to be decoded: both report the cancellation, not the file's words.
TEST_F(PocketSphinxRecognitionTest, CancelStopsARecognitionAndTheEndJoinsItsThread) {
    QList<SpeechClips::Piece> pieces;
    for (int i = 0; i < 3; ++i)
        for (const QString& id : SpeechClips::ids())
            pieces.append({id});
    const QString longFile = clip("long", pieces); // over a minute: far longer to decode than the test waits
    auto recognition = std::unique_ptr<SpeechRecognition>(quinbleCreateSpeechRecognition(&appLog));
    const auto recognizer = makeSpeechRecognizer(*recognition);
    ASSERT_TRUE(recognizer);

    SpeechRecognitionReports cancelled;
    const auto task = recognizer->recognize({longFile, true, true}, cancelled.handler());
    QThread::msleep(200);
    task->cancel();
    ASSERT_TRUE(eventually([&] { return cancelled.answered(); }, 20s));
    // An error rather than the whole file's result: it stopped before the end.
    {
        std::lock_guard lock(cancelled.mutex);
        EXPECT_FALSE(cancelled.result);
        EXPECT_EQ(cancelled.error, "recognition was cancelled");
    }

    SpeechRecognitionReports running;
    recognizer->recognize({longFile, true, true}, running.handler());
    QThread::msleep(200);
    recognition.reset();
    {
        std::lock_guard lock(running.mutex);
        EXPECT_FALSE(running.result);
        EXPECT_EQ(running.error, "recognition was cancelled");
    }
    // After the end nothing more runs: a new request is refused at once.
    SpeechRecognitionReports refused;
    recognizer->recognize({longFile, true, true}, refused.handler());
    EXPECT_TRUE(refused.answered());
}

} // namespace
