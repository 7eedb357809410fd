#include "support/Eventually.h"
#include "support/PulseAudioServer.h"
#include "support/RealSmartNotes.h"
#include "support/SpeechClips.h"
#include "support/TempLogFolder.h"
#include "tools/smart-notes/MeetingSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using State = SmartNotesTool::State;

namespace {

QStringList speakers(const QList<TranscriptLine>& lines) {
    QStringList out;
    for (const TranscriptLine& line : lines)
        if (!out.contains(line.speaker))
            out.append(line.speaker);
    return out;
}

// A home of its own and a sound server with a microphone.
class SmartNotesMeetingTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.filePath("cache").toLocal8Bit());
        QDir().mkpath(logs.folder());
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(server.addMicrophone());
    }

    QTemporaryDir home;
    TempLogFolder logs;
    PulseAudioServer server;
};

// Someone speaks into the microphone while the other side of the call plays through the speakers;
// the local models cannot be fetched, so the system recogniser and the extractive summary answer.
TEST_F(SmartNotesMeetingTest, ARecordedMeetingBecomesASavedSessionWithBothSidesAndAnExtractiveSummary) {
    RealSmartNotes notes;
    notes.fakes.speechModels.downloadError = QStringLiteral("The model hub cannot be reached.");
    notes.fakes.modelHub.error = QStringLiteral("The model hub cannot be reached.");
    notes.fakes.defaults->setString("notes.tx", "Whisper");
    notes.fakes.defaults->setString("notes.engine", "Gemma 4 E2B");
    notes.fakes.defaults->setBool("notes.memoryPolicy.v2", true);
    SmartNotesTool& tool = notes.start();

    tool.start();
    ASSERT_TRUE(eventually([&] { return tool.state() == State::recording; }))
        << TempLogFolder::loggedText().toStdString();
    const auto mine = server.play(SpeechClips::path("0880"), "quinble_test_mic");
    const auto theirs = server.play(SpeechClips::path("0920"));
    ASSERT_TRUE(mine->waitForFinished(20000));
    ASSERT_TRUE(theirs->waitForFinished(20000));
    ASSERT_EQ(mine->exitCode(), 0);
    ASSERT_EQ(theirs->exitCode(), 0);
    tool.stop();
    ASSERT_TRUE(eventually([&] { return tool.state() == State::done && !tool.isBusy(); }, 120s))
        << tool.processingMessage().toStdString() << "\n"
        << TempLogFolder::loggedText().toStdString();

    EXPECT_EQ(speakers(tool.transcript()), (QStringList{"You", "Them"}))
        << TempLogFolder::loggedText().toStdString();
    ASSERT_TRUE(tool.summary());
    EXPECT_EQ(tool.summary()->engine, "On-device");
    EXPECT_FALSE(tool.summary()->summary.isEmpty());
    EXPECT_EQ(tool.errorMessage(),
              "Gemma was unavailable, so this recording used the extractive summary fallback.");
    const QString log = TempLogFolder::loggedText();
    EXPECT_TRUE(log.contains("Transcribe engine=Whisper useWhisper=false")) << log.toStdString();
    EXPECT_TRUE(log.contains("Transcriber[You]: available=true onDevice=true auth=3"));
    EXPECT_TRUE(log.contains("Transcriber[Them]: available=true onDevice=true auth=3"));

    const QList<MeetingSession> saved = MeetingSession::loadAll();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.front().transcript.size(), tool.transcript().size());
    EXPECT_EQ(speakers(saved.front().transcript), (QStringList{"You", "Them"}));
    EXPECT_EQ(saved.front().summary.engine, "On-device");
    EXPECT_GT(saved.front().duration, 5.0);
    // The capture files went with the work: recordings are not kept by default.
    EXPECT_TRUE(eventually([&] { return QDir(home.filePath("cache/Quinble/Capture")).isEmpty(); }));
}

// The recording process is killed mid-meeting (a crash, a power cut, the end of the session): its
// files read back whole, and the next launch makes them a session with the words spoken, leaving
// nothing in the capture folder.
TEST_F(SmartNotesMeetingTest, AKilledRecordingBecomesASessionAtTheNextLaunch) {
    QProcess child;
    child.setProgram(QStringLiteral(QUINBLE_BINARY_DIR "/tests/quinble-notes-child"));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    ASSERT_TRUE(child.waitForReadyRead(30000));
    ASSERT_EQ(child.readLine().trimmed(), "recording");
    const auto mine = server.play(SpeechClips::path("0880"), "quinble_test_mic");
    const auto theirs = server.play(SpeechClips::path("0920"));
    ASSERT_TRUE(mine->waitForFinished(20000));
    ASSERT_TRUE(theirs->waitForFinished(20000));
    QThread::msleep(500); // the last blocks reach the files
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    const QString captures = home.filePath("cache/Quinble/Capture");
    ASSERT_EQ(QDir(captures).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    RealSmartNotes notes;
    SmartNotesTool& tool = notes.start();
    EXPECT_EQ(tool.state(), State::processing);
    ASSERT_TRUE(eventually([&] { return tool.state() == State::done && !tool.isBusy(); }, 120s))
        << TempLogFolder::loggedText().toStdString();

    const QList<MeetingSession> saved = MeetingSession::loadAll();
    ASSERT_EQ(saved.size(), 1) << TempLogFolder::loggedText().toStdString();
    EXPECT_EQ(speakers(saved.front().transcript), (QStringList{"You", "Them"}));
    EXPECT_GT(saved.front().duration, 2.5);
    const QStringList read = SpeechClips::words("0880") + SpeechClips::words("0920");
    int known = 0;
    for (const TranscriptLine& line : saved.front().transcript)
        for (QString word : line.text.split(u' '))
            known += read.contains(word.remove(u'.')) ? 1 : 0;
    EXPECT_GE(known, 5) << TempLogFolder::loggedText().toStdString();
    EXPECT_TRUE(TempLogFolder::loggedText().contains("Smart Notes: recovering an interrupted recording of "));
    EXPECT_TRUE(eventually([&] { return QDir(captures).isEmpty(); }));
}

} // namespace
