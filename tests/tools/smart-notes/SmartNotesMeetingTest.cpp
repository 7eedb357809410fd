#include "support/Eventually.h"
#include "support/PulseAudioServer.h"
#include "support/RealSmartNotes.h"
#include "support/SmallFileSystem.h"
#include "support/SpeechClips.h"
#include "support/TempLogFolder.h"
#include "tools/smart-notes/CaptureFile.h"
#include "tools/smart-notes/MeetingSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

#include <functional>
#include <optional>
#include <sndfile.h>

using namespace std::chrono_literals;
using State = SmartNotesTool::State;

namespace {

// The speakers heard, in no order: both sides play at once, so which ends first is up to the machine.
QStringList speakers(const QList<TranscriptLine>& lines) {
    QStringList out;
    for (const TranscriptLine& line : lines)
        if (!out.contains(line.speaker))
            out.append(line.speaker);
    out.sort();
    return out;
}

// How many words of `speaker`'s lines are words of the clip they read.
int knownWords(const QList<TranscriptLine>& lines, const QString& speaker, const QString& clip) {
    const QStringList read = SpeechClips::words(clip);
    int known = 0;
    for (const TranscriptLine& line : lines)
        if (line.speaker == speaker)
            for (QString word : line.text.split(u' '))
                known += read.contains(word.remove(u'.')) ? 1 : 0;
    return known;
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

    EXPECT_EQ(speakers(tool.transcript()), (QStringList{"Them", "You"}))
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
    EXPECT_EQ(speakers(saved.front().transcript), (QStringList{"Them", "You"}));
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
    const QDateTime began = QDateTime::currentDateTimeUtc();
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
    EXPECT_EQ(speakers(saved.front().transcript), (QStringList{"Them", "You"}));
    EXPECT_GT(saved.front().duration, 2.5);
    // Listed when it was recorded, not when the next launch processed it.
    EXPECT_LE(std::abs(saved.front().date.secsTo(began)), 2)
        << saved.front().date.toString(Qt::ISODate).toStdString() << " "
        << began.toString(Qt::ISODate).toStdString();
    const QStringList read = SpeechClips::words("0880") + SpeechClips::words("0920");
    int known = 0;
    for (const TranscriptLine& line : saved.front().transcript)
        for (QString word : line.text.split(u' '))
            known += read.contains(word.remove(u'.')) ? 1 : 0;
    EXPECT_GE(known, 5) << TempLogFolder::loggedText().toStdString();
    EXPECT_TRUE(TempLogFolder::loggedText().contains("Smart Notes: recovering an interrupted recording of "));
    EXPECT_TRUE(eventually([&] { return QDir(captures).isEmpty(); }));
}

// Mid-meeting the disk under the capture folder fills, or the sound server dies: the page stops
// counting and says why, the log says so, and the speech recorded until then becomes the session.
TEST_F(SmartNotesMeetingTest, AFullDiskOrADeadSoundServerEndsTheRecordingAndWhatWasRecordedIsSaved) {
    struct Failure {
        const char* name;
        std::function<void(PulseAudioServer&, SmallFileSystem&)> cause;
        const char* reason;
    };
    const Failure failures[] = {
        {"the disk fills", [](PulseAudioServer&, SmallFileSystem& disk) { disk.fill(); },
         "couldn’t write the (system|microphone) audio \\(No space left on device\\)"},
        {"the sound server dies", [](PulseAudioServer& sound, SmallFileSystem&) { sound.crash(); },
         "the sound server ended the (system-audio|microphone) stream \\(Connection terminated\\)"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        SmallFileSystem disk(32 * 1024 * 1024);
        ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs here: " << disk.error().toStdString();
        qputenv("XDG_CACHE_HOME", disk.path().toLocal8Bit());
        PulseAudioServer sound;
        ASSERT_TRUE(sound.start());
        ASSERT_TRUE(sound.addMicrophone());
        RealSmartNotes notes;
        SmartNotesTool& tool = notes.start();

        tool.start();
        ASSERT_TRUE(eventually([&] { return tool.state() == State::recording; }))
            << TempLogFolder::loggedText().toStdString();
        QElapsedTimer sinceStart;
        sinceStart.start();
        const auto mine = sound.play(SpeechClips::path("0880"), "quinble_test_mic");
        const auto theirs = sound.play(SpeechClips::path("0920"));
        ASSERT_TRUE(mine->waitForFinished(20000));
        ASSERT_TRUE(theirs->waitForFinished(20000));
        QThread::msleep(300); // the last blocks reach the files
        failure.cause(sound, disk);
        const double failedAt = sinceStart.elapsed() / 1000.0;

        // Nobody pressed Stop.
        ASSERT_TRUE(eventually([&] { return tool.state() != State::recording; }, 5s));
        ASSERT_TRUE(tool.errorMessage());
        const QRegularExpression said(QString("^Recording stopped: ") + failure.reason +
                                      "\\. What was recorded until then is kept\\.");
        const QString shown = *tool.errorMessage();
        EXPECT_TRUE(said.match(shown).hasMatch()) << shown.toStdString();
        EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Smart Notes: " + shown))
            << TempLogFolder::loggedText().toStdString();
        disk.free();
        ASSERT_TRUE(eventually([&] { return tool.state() == State::done && !tool.isBusy(); }, 120s))
            << TempLogFolder::loggedText().toStdString();

        EXPECT_EQ(tool.errorMessage(), shown);
        const QList<MeetingSession> saved = MeetingSession::loadAll();
        ASSERT_EQ(saved.size(), 1) << TempLogFolder::loggedText().toStdString();
        EXPECT_EQ(speakers(saved.front().transcript), (QStringList{"Them", "You"}));
        EXPECT_GT(saved.front().duration, 2.5);
        EXPECT_LT(saved.front().duration, failedAt + 0.5);
    }
}

// The disk under the capture folder is full before the meeting: the start says so and where, and
// does not send the user to the sound server.
TEST_F(SmartNotesMeetingTest, AStartOnAFullDiskSaysTheDiskIsFullAndWhere) {
    SmallFileSystem disk(1024 * 1024);
    ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs here: " << disk.error().toStdString();
    qputenv("XDG_CACHE_HOME", disk.path().toLocal8Bit());
    const QString captures = CaptureFile::folder();
    disk.fill();
    RealSmartNotes notes;
    SmartNotesTool& tool = notes.start();
    std::optional<std::optional<QString>> outcome;
    tool.start([&](std::optional<QString> failure) { outcome = failure; });
    ASSERT_TRUE(eventually([&] { return outcome.has_value(); })) << TempLogFolder::loggedText().toStdString();
    ASSERT_TRUE(outcome->has_value()) << "it cannot record";
    EXPECT_EQ(**outcome, "The disk is full: there is no room to record in " + captures +
                             ". Free some space, then start again.");
    EXPECT_EQ(tool.errorMessage(), **outcome);
    EXPECT_EQ(tool.state(), State::idle);
    EXPECT_TRUE(eventually([&] { return !tool.isBusy(); }));
}

// Two meetings back to back: the second starts while the first is still being transcribed. It records
// at once and whole, the first goes on meanwhile, and both are saved, in order, each under the time
// its recording began.
TEST_F(SmartNotesMeetingTest, AMeetingStartedWhileTheLastIsProcessedIsRecordedWholeAndSavedAfterIt) {
    RealSmartNotes notes;
    SmartNotesTool& tool = notes.start();
    const struct {
        const char* mine;
        const char* theirs;
    } meetings[] = {{"0880", "0920"}, {"0920", "0880"}};
    QList<QDateTime> began;
    for (const auto& meeting : meetings) {
        std::optional<std::optional<QString>> outcome;
        tool.start([&](std::optional<QString> failure) { outcome = failure; });
        ASSERT_TRUE(eventually([&] { return outcome.has_value(); }))
            << TempLogFolder::loggedText().toStdString();
        ASSERT_EQ(*outcome, std::nullopt) << outcome->value_or("").toStdString();
        ASSERT_EQ(tool.state(), State::recording);
        began.append(QDateTime::currentDateTimeUtc());
        const auto mine = server.play(SpeechClips::path(meeting.mine), "quinble_test_mic");
        const auto theirs = server.play(SpeechClips::path(meeting.theirs));
        ASSERT_TRUE(mine->waitForFinished(20000));
        ASSERT_TRUE(theirs->waitForFinished(20000));
        QThread::msleep(300); // the last blocks reach the files
        tool.stop();
        ASSERT_EQ(tool.state(), State::processing);
        ASSERT_TRUE(tool.isBusy());
    }
    ASSERT_TRUE(eventually([&] { return tool.state() == State::done && !tool.isBusy(); }, 180s))
        << TempLogFolder::loggedText().toStdString();

    const QList<MeetingSession> saved = MeetingSession::loadAll();
    ASSERT_EQ(saved.size(), 2) << TempLogFolder::loggedText().toStdString();
    // Newest first: the second meeting, which is also the one shown.
    for (int i = 0; i < 2; ++i) {
        const MeetingSession& session = saved[1 - i];
        SCOPED_TRACE(i);
        EXPECT_LE(std::abs(session.date.secsTo(began[i])), 2);
        EXPECT_EQ(speakers(session.transcript), (QStringList{"Them", "You"}));
        EXPECT_GE(knownWords(session.transcript, "You", meetings[i].mine), 2)
            << TempLogFolder::loggedText().toStdString();
        EXPECT_GE(knownWords(session.transcript, "Them", meetings[i].theirs), 2)
            << TempLogFolder::loggedText().toStdString();
        EXPECT_GT(session.duration, 5.0) << "the whole meeting was recorded";
    }
    EXPECT_EQ(tool.currentSessionID(), saved[0].id);
    EXPECT_LT(QFileInfo(MeetingSession::sessionsFolder() + "/" +
                        saved[1].id.toString(QUuid::WithoutBraces).toUpper() + ".json")
                  .lastModified(),
              QFileInfo(MeetingSession::sessionsFolder() + "/" +
                        saved[0].id.toString(QUuid::WithoutBraces).toUpper() + ".json")
                  .lastModified())
        << "saved in the order they were recorded";
    EXPECT_TRUE(eventually([&] { return QDir(home.filePath("cache/Quinble/Capture")).isEmpty(); }));
}

// Two quick presses of the shortcut: the second comes while the capture is still starting, and ends it
// once it runs instead of being lost, so no recording is left running that nobody asked for.
TEST_F(SmartNotesMeetingTest, AStopPressedWhileTheCaptureStartsEndsIt) {
    RealSmartNotes notes;
    SmartNotesTool& tool = notes.start();
    tool.start();
    ASSERT_TRUE(tool.isCapturing());
    tool.stop();
    ASSERT_TRUE(eventually([&] { return !tool.isBusy(); }, 60s)) << TempLogFolder::loggedText().toStdString();
    EXPECT_NE(tool.state(), State::recording);
    EXPECT_TRUE(TempLogFolder::loggedText().contains("Recorder stop: dur=0s"))
        << TempLogFolder::loggedText().toStdString();
    EXPECT_TRUE(eventually([&] { return QDir(home.filePath("cache/Quinble/Capture")).isEmpty(); }));
}

// The data folder is read-only when a meeting ends: its transcript is kept with its audio where the
// page lists it, and the first launch that can write the folder saves it as it was.
TEST_F(SmartNotesMeetingTest, AMeetingThatCouldNotBeSavedIsSavedWithItsTranscriptAtTheNextLaunchThatCan) {
    SmallFileSystem disk(1024 * 1024);
    ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs here: " << disk.error().toStdString();
    ASSERT_TRUE(disk.makeReadOnly()) << disk.error().toStdString();
    qputenv("XDG_DATA_HOME", disk.path().toLocal8Bit());
    QList<TranscriptLine> heard;
    {
        RealSmartNotes notes;
        SmartNotesTool& tool = notes.start();
        tool.start();
        ASSERT_TRUE(eventually([&] { return tool.state() == State::recording; }))
            << TempLogFolder::loggedText().toStdString();
        const auto mine = server.play(SpeechClips::path("0880"), "quinble_test_mic");
        ASSERT_TRUE(mine->waitForFinished(20000));
        QThread::msleep(300);
        tool.stop();
        ASSERT_TRUE(eventually([&] { return !tool.isBusy() && tool.unsaved().size() == 1; }, 120s))
            << TempLogFolder::loggedText().toStdString();
        heard = tool.transcript();
        ASSERT_FALSE(heard.isEmpty());
        ASSERT_TRUE(tool.unsaved()[0].session);
        EXPECT_TRUE(tool.errorMessage()->contains(tool.unsaved()[0].folder));
    }
    {
        // Still read-only: it is listed again, nothing is lost or transcribed again.
        RealSmartNotes notes;
        SmartNotesTool& tool = notes.start();
        ASSERT_TRUE(eventually([&] { return !tool.isBusy(); }, 30s));
        ASSERT_EQ(tool.unsaved().size(), 1);
        EXPECT_EQ(tool.unsaved()[0].session->transcript, heard);
    }
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    RealSmartNotes notes;
    SmartNotesTool& tool = notes.start();
    ASSERT_TRUE(eventually([&] { return !tool.isBusy(); }, 30s));
    EXPECT_TRUE(tool.unsaved().isEmpty());
    const QList<MeetingSession> saved = MeetingSession::loadAll();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].transcript, heard);
    EXPECT_EQ(TempLogFolder::loggedText().count("Transcribe engine="), 1) << "transcribed once";
    EXPECT_TRUE(eventually([&] { return QDir(home.filePath("cache/Quinble/Capture")).isEmpty(); }));
}

// A meeting that a crash left behind is processed at the next launch: the page says what is being
// processed and how far it is, and stopping it keeps the meeting unsaved with its audio, listed to be
// saved later, instead of losing it.
TEST_F(SmartNotesMeetingTest, AnInterruptedMeetingShowsItsProgressAndStoppingItKeepsIt) {
    const QString folder = CaptureFile::folder() + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString mic = folder + "/quinble-meeting-mic-1.caf";
    QList<SpeechClips::Piece> talk;
    for (int i = 0; i < 4; ++i)
        talk << SpeechClips::Piece{"0880"} << SpeechClips::Piece{{}, 0.5} << SpeechClips::Piece{"0920"};
    ASSERT_TRUE(SpeechClips::write(mic, talk, 16000, 1, SF_FORMAT_CAF | SF_FORMAT_FLOAT));

    RealSmartNotes notes;
    SmartNotesTool& tool = notes.start();
    ASSERT_EQ(tool.state(), State::processing);
    // Under a minute of talk: said in seconds, not announced as a minute.
    const double seconds = CaptureFile::seconds(mic);
    ASSERT_LT(seconds, 59.5);
    const QRegularExpression progress(
        QString("^Processing an interrupted meeting of %1 seconds… ([0-9]+)%$").arg(std::llround(seconds)));
    EXPECT_TRUE(progress.match(tool.processingMessage()).hasMatch())
        << tool.processingMessage().toStdString();
    ASSERT_TRUE(eventually(
        [&] {
            const QRegularExpressionMatch match = progress.match(tool.processingMessage());
            return match.hasMatch() && match.captured(1).toInt() > 0;
        },
        60s))
        << tool.processingMessage().toStdString();
    ASSERT_TRUE(tool.canCancel());
    QElapsedTimer stopping;
    stopping.start();
    tool.cancelProcessing();
    ASSERT_TRUE(eventually([&] { return !tool.isBusy() && tool.unsaved().size() == 1; }, 10s))
        << TempLogFolder::loggedText().toStdString();
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_EQ(tool.state(), State::idle);
    EXPECT_TRUE(MeetingSession::loadAll().isEmpty());
    const UnsavedMeeting& kept = tool.unsaved()[0];
    EXPECT_FALSE(kept.session);
    EXPECT_EQ(kept.audio, QStringList{kept.folder + "/quinble-meeting-mic-1.caf"});
    EXPECT_TRUE(tool.errorMessage()->contains(kept.folder)) << tool.errorMessage()->toStdString();
}

// "Keep recordings" on, the data folder on another file system than the capture folder: a launch is
// killed (SIGKILL) the moment it has written a meeting's session file, before its audio is moved. The
// relaunch transcribes nothing again and only finishes moving the audio: one saved meeting, its audio
// whole in its own folder of the recordings folder, and nothing left in the capture folder.
TEST_F(SmartNotesMeetingTest, AKillTheMomentAMeetingIsSavedLeavesItSavedOnce) {
    SmallFileSystem disk(64 * 1024 * 1024);
    ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs here: " << disk.error().toStdString();
    qputenv("XDG_DATA_HOME", disk.path().toLocal8Bit());
    // What the killed launch takes up: a recording an earlier one left behind.
    const QString captures = CaptureFile::folder();
    const QString folder = captures + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString micName =
        "quinble-meeting-mic-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".caf";
    ASSERT_TRUE(SpeechClips::write(
        folder + "/" + micName,
        {SpeechClips::Piece{"0880"}, SpeechClips::Piece{{}, 0.5}, SpeechClips::Piece{"0920"}}, 16000, 1,
        SF_FORMAT_CAF | SF_FORMAT_FLOAT));
    QFile mic(folder + "/" + micName);
    ASSERT_TRUE(mic.open(QIODevice::ReadOnly));
    const QByteArray audio = mic.readAll();
    mic.close();

    QProcess child;
    child.setProgram(QStringLiteral(QUINBLE_BINARY_DIR "/tests/quinble-notes-save-child"));
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start();
    ASSERT_TRUE(child.waitForFinished(180000)) << TempLogFolder::loggedText().toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << TempLogFolder::loggedText().toStdString();
    const QList<MeetingSession> written = MeetingSession::loadAll();
    ASSERT_EQ(written.size(), 1) << "killed once its meeting was saved";
    ASSERT_TRUE(QFileInfo::exists(folder + "/" + micName)) << "killed before its audio moved";
    const qsizetype transcribedBefore = TempLogFolder::loggedText().count("Transcribe engine=");

    RealSmartNotes notes;
    notes.fakes.defaults->setBool("notes.keep", true);
    SmartNotesTool& tool = notes.start();
    EXPECT_NE(tool.state(), State::processing) << "nothing to transcribe";
    ASSERT_TRUE(eventually([&] { return !tool.isBusy() && QDir(captures).isEmpty(); }, 60s))
        << QDir(captures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ").toStdString() << "\n"
        << TempLogFolder::loggedText().toStdString();
    EXPECT_EQ(TempLogFolder::loggedText().count("Transcribe engine="), transcribedBefore);
    EXPECT_EQ(MeetingSession::loadAll(), written);
    const QDir recordings(MeetingSession::recordingsFolder());
    const QStringList kept = recordings.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0], written[0].date.toString(Qt::ISODate).replace(':', '-'));
    EXPECT_EQ(QDir(recordings.filePath(kept[0])).entryList(QDir::Files | QDir::Hidden), QStringList{micName});
    QFile moved(recordings.filePath(kept[0]) + "/" + micName);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), audio);
}

} // namespace
