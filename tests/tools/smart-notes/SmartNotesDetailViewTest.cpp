/*
 * Shows the notes page as it stands in its panel and checks what a user sees and clicks, together
 * with the files and the tool's state behind it. The tool and the page are built on first use, so
 * a test can first put meetings, unreadable files or obstacles on disk. The fake pipeline answers
 * when the test tells it to, which lets each stage of a recording be looked at in turn. What
 * happens in the background is awaited with eventually(), usually by polling the page's texts. The
 * data and cache folders lie in a temporary folder, made anew for each test.
 */
#include "tools/smart-notes/SmartNotesDetailView.h"

#include "app/AppState.h"
#include "shell/markdown/MarkdownView.h"
#include "support/AwaitAnswer.h"
#include "support/ConflictCopy.h"
#include "support/Eventually.h"
#include "support/FakeMeetingPipeline.h"
#include "support/OrdinaryFileAccess.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/smart-notes/CaptureFile.h"
#include "tools/smart-notes/MLXSummarizer.h"
#include "tools/smart-notes/WhisperTranscriber.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace std::chrono_literals;
using Case = ModelStatus::Case;

namespace {

using namespace PageTesting;

// The index is both the age and the length: sessionAt(3) is three days after 1 January 2025, so 4
// January, and lasts 61 * 3 = 183 seconds, shown as 3:03. A higher index is a newer meeting. Each
// call makes a new id, so two calls with the same index are two meetings.
MeetingSession sessionAt(int index) {
    return {QUuid::createUuid(),
            QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addDays(index),
            QString("Meeting %1").arg(index),
            61.0 * index,
            {{QUuid::createUuid(), "You", "Hello.", 0}},
            {"Summary", {}, "On-device"}};
}

// The cap depends on the screen the test runs on, so it is computed with the page's own function
// instead of being written as a number.
int screenCap() {
    return SmartNotesDetailView::scrollCap(QGuiApplication::primaryScreen()->availableGeometry().height());
}

class SmartNotesDetailViewTest : public ::testing::Test {
protected:
    // This runs after the members are constructed but before the test body, so the tool and the
    // page, built on first use, find these folders in place.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    }

    // Built at the first call and again after m_tool.reset(), which is how a test plays a
    // relaunch: the new tool finds the same folders and the same defaults. The page holds on to
    // the tool, so m_page has to be reset first.
    SmartNotesTool& tool() {
        if (!m_tool)
            m_tool = std::make_unique<SmartNotesTool>(SmartNotesTool::Services{
                *ports.defaults, ports.clock, ports.links, pipeline, whisper, mlx, "usage"});
        return *m_tool;
    }
    // Also builds the tool if there is none yet. A test that prepares files for the first reading
    // must do so before it calls this or any helper that uses it.
    SmartNotesDetailView& page() {
        if (!m_page) {
            m_page = std::make_unique<SmartNotesDetailView>(
                tool(), app, [](const QString& markdown, const QColor& accent) {
                    return new MarkdownView(markdown, accent);
                });
            showAsInPanel(*m_page);
            QCoreApplication::processEvents();
        }
        return *m_page;
    }
    // The second round handles what the first one queued.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Builds the page when there is none and lets pending events run, so polling this inside
    // eventually() is enough to open the page and wait for its content. The list holds whole
    // texts: contains("Meeting 5") does not match "Meeting 25".
    QStringList texts() {
        page();
        settle();
        return visibleTexts(page());
    }
    // Finds the first visible button whose accessible name or text is exactly the given one.
    // Hidden buttons are passed over, since findChildren returns them too. A missing button fails
    // the test but does not end it, so click() has to check for null.
    QAbstractButton* button(const QString& name) {
        settle();
        for (QAbstractButton* b : page().findChildren<QAbstractButton*>())
            if (b->isVisibleTo(&page()) && (b->accessibleName() == name || b->text() == name))
                return b;
        ADD_FAILURE() << "no button " << name.toStdString();
        return nullptr;
    }
    void click(const QString& name) {
        if (QAbstractButton* b = button(name))
            b->click();
        settle();
    }
    // Takes one meeting from the start to its summary. The order is fixed: the speech answer, the
    // microphone answer, the start, the stop, then one transcription and one summary. The last two
    // are awaited because the tool asks for them some time after the stop. On return the summary
    // has been delivered, but the meeting may not be stored yet; a test that needs that must wait
    // for it.
    void finishRecording(const QList<TranscriptLine>& lines, const MeetingSummary& summary) {
        // A tool can still be busy with earlier work, such as the previous meeting when this is
        // called twice in one test.
        ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));
        tool().start();
        pipeline.answerSpeech(true);
        pipeline.answerMicrophone(true);
        pipeline.startSucceeds();
        tool().stop();
        pipeline.stopWith({});
        ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }, 30s));
        pipeline.takeTranscription().done(lines);
        ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }, 30s));
        pipeline.takeSummary().done(summary);
        settle();
    }

    std::unique_ptr<SmartNotesTool> m_tool; // after the page and before the holders it waits for
    std::unique_ptr<SmartNotesDetailView> m_page;
    QTemporaryDir home;
    TempLogFolder logs;
    TestPorts ports;
    AppState app{ports.ports()};
    FakeMeetingPipeline pipeline;
    FakeSpeechModelEngine speech;
    FakeModelHub hub;
    FakeTokenizerFiles tokenizers;
    FakeChatRuntime runtime;
    WhisperTranscriber whisper{speech};
    MLXSummarizer mlx{runtime, hub, tokenizers};
};

TEST_F(SmartNotesDetailViewTest, MainFaceFollowsTheRecording) {
    QStringList shown = texts();
    for (const char* text :
         {"Smart Notes", "ON-DEVICE", "Captures system audio + your mic, then summarizes on-device.",
          "TRANSCRIPTION", "PocketSphinx", "Built-in · lowest memory", "INTELLIGENCE", "Gemma 4 E2B",
          "Lighter local model · loaded only while summarizing", "STORAGE", "Keep recordings",
          "Audio is transcribed and summarized entirely on-device."})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    // No meeting is stored and recordings are not kept, so neither the history nor its button has
    // a reason to show.
    EXPECT_FALSE(shown.contains("HISTORY"));
    EXPECT_FALSE(shown.contains("Show recordings"));
    EXPECT_TRUE(button("Start recording"));
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-idle"));

    click("Start recording");
    pipeline.answerSpeech(true);
    pipeline.answerMicrophone(true);
    pipeline.startSucceeds();
    // 249 seconds are 4 * 60 + 9, hence 04:09 below.
    ports.clock.advance(249s);
    EXPECT_TRUE(texts().contains("REC 04:09"));
    EXPECT_TRUE(button("Stop & summarize"));
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-recording"));
    click("Stop & summarize");
    // The recording has been told to stop but the pipeline has not answered yet, so the page shows
    // the general text; the one for the transcription follows once that is asked for.
    EXPECT_TRUE(texts().contains("Transcribing & summarizing…"));
    // Looks through the buttons directly, because button() would report a missing one as a
    // failure, and missing is what is wanted here.
    for (const char* gone : {"Start recording", "Stop & summarize", "New recording"})
        for (QAbstractButton* b : page().findChildren<QAbstractButton*>())
            EXPECT_FALSE(b->isVisibleTo(&page()) && b->text() == gone) << gone;
    pipeline.stopWith({});
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
    EXPECT_TRUE(texts().contains("Transcribing audio…"));
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-processing"));
    // The transcription can be stopped; the meeting is then kept to be saved later.
    const QString began =
        QLocale().toString(ports.clock.now().addSecs(-249).toLocalTime().time(), QLocale::ShortFormat);
    EXPECT_TRUE(texts().contains("Meeting of " + began)) << "alone, it has no place in a row";
    click("Cancel processing the meeting of " + began);
    EXPECT_EQ(pipeline.cancels, 1);
    EXPECT_FALSE(texts().contains("Cancel processing the meeting of " + began));
}

// Three meetings stopped one after the other: the card names the one being processed, by the time it
// was recorded and its place in the row, and its Cancel says which it stops and stops that one, not
// the one stopped last.
TEST_F(SmartNotesDetailViewTest, WithMeetingsQueuedTheCardNamesTheOneItProcessesAndCancelStopsThatOne) {
    // The start time of each meeting, by which the card names it.
    QList<QDateTime> began;
    page();
    for (int i = 0; i < 3; ++i) {
        // Each round moves the clock by 600 seconds before the start and 300 during the recording,
        // so the meetings begin 15 minutes apart and their times differ even when shown without
        // seconds.
        ports.clock.advance(600s);
        began.append(ports.clock.now());
        tool().start();
        pipeline.answerSpeech(true);
        pipeline.answerMicrophone(true);
        pipeline.startSucceeds();
        ports.clock.advance(300s);
        tool().stop();
        // The transcription is left unanswered here, so the meetings of the later rounds line up
        // behind the first.
        pipeline.stopWith({});
    }
    const auto at = [](const QDateTime& date) {
        return QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
    };
    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
    EXPECT_TRUE(texts().contains("Meeting of " + at(began[0]) + " · 1 of 3"))
        << texts().join('|').toStdString();
    pipeline.takeTranscription().done({{QUuid::createUuid(), "You", "First.", 0}});
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }));
    pipeline.takeSummary().done({"First.", {}, "On-device"});

    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
    const QStringList shown = texts();
    // The total stays at 3 although the first meeting is finished: the place counts through the
    // whole row, not through what is left.
    EXPECT_TRUE(shown.contains("Meeting of " + at(began[1]) + " · 2 of 3")) << shown.join('|').toStdString();
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-queued"));
    click("Cancel processing the meeting of " + at(began[1]));
    EXPECT_EQ(pipeline.cancels, 1);
    pipeline.takeTranscription().done({}); // the cancelled transcription still answers
    ASSERT_TRUE(eventually([&] { return tool().unsaved().size() == 1; }));
    EXPECT_EQ(tool().unsaved()[0].date, began[1]) << "the meeting named is the one set aside";

    ASSERT_TRUE(eventually([&] { return !pipeline.transcriptions.empty(); }));
    EXPECT_TRUE(texts().contains("Meeting of " + at(began[2]) + " · 3 of 3"));
    pipeline.takeTranscription().done({{QUuid::createUuid(), "You", "Third.", 0}});
    ASSERT_TRUE(eventually([&] { return !pipeline.summaries.empty(); }));
    pipeline.takeSummary().done({"Third.", {}, "On-device"});
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }));
    QList<QDateTime> saved;
    for (const MeetingSession& session : MeetingSession::loadAll())
        saved.append(session.date);
    // Newest first, and without the second meeting, which was cancelled and is kept among the
    // unsaved ones.
    EXPECT_EQ(saved, (QList<QDateTime>{began[2], began[0]}));
}

TEST_F(SmartNotesDetailViewTest, EngineChoicesShowTheirModelsState) {
    page();
    // The row for the Whisper model appears only once that engine is chosen.
    EXPECT_FALSE(texts().contains("Whisper model not loaded"));
    click("Whisper");
    click("Gemma 4 E2B");
    QStringList shown = texts();
    EXPECT_TRUE(shown.contains("Whisper model not loaded"));
    EXPECT_TRUE(shown.contains("Gemma 4 E2B not loaded"));
    EXPECT_TRUE(shown.contains("Cached on disk; loaded only while summarizing"));
    EXPECT_TRUE(button("Cache"));
    // A download that fails shows its message and Retry.
    hub.error = "Local models are not available on this system.";
    // Both rows offer Cache now and click() takes the first, which is Whisper's. It does not use
    // the hub, so the error set above leaves it alone.
    click("Cache");
    // Waiting for either outcome ends the wait at once if the download fails; the text checked
    // below then tells which it was.
    ASSERT_TRUE(eventually(
        [&] { return tool().whisperStatus().is(Case::cached) || tool().whisperStatus().is(Case::failed); },
        30s));
    settle();
    EXPECT_TRUE(texts().contains("Whisper cached"));
    // A cached model has no button in its row, so the one found now belongs to Gemma, whose
    // download meets the hub's error.
    EXPECT_TRUE(button("Cache"));
    click("Cache");
    ASSERT_TRUE(eventually([&] { return tool().mlxStatus().is(Case::failed); }, 30s));
    shown = texts();
    EXPECT_TRUE(shown.contains("Gemma 4 E2B unavailable"));
    EXPECT_TRUE(shown.contains("Gemma unavailable; using extractive summary fallback"));
    EXPECT_TRUE(button("Retry"));
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-models"));
}

TEST_F(SmartNotesDetailViewTest, EveryModelStatusRow) {
    // Each status is shown in both kinds of row. The percentage is cut off, not rounded: 0.425
    // gives 42% and 0.999 gives 99%, so 100% appears only when the download is complete.
    const struct {
        ModelStatus status;
        const char* speech;
        const char* language;
        const char* second; // nullptr: none
        const char* button; // nullptr: none
    } cases[] = {
        {ModelStatus::notLoaded(), "Whisper model not loaded", "Gemma 4 E4B not loaded", nullptr, "Cache"},
        {ModelStatus::downloading(0.425), "Downloading Whisper…", "Downloading Gemma 4 E4B…", "42%", nullptr},
        {ModelStatus::downloading(0.999), "Downloading Whisper…", "Downloading Gemma 4 E4B…", "99%", nullptr},
        {ModelStatus::downloading(1), "Downloading Whisper…", "Downloading Gemma 4 E4B…", "100%", nullptr},
        {ModelStatus::cached(), "Whisper cached", "Gemma 4 E4B cached", "loads on use", nullptr},
        {ModelStatus::loading(), "Loading Whisper…", "Loading Gemma 4 E4B…", nullptr, nullptr},
        {ModelStatus::ready(), "Whisper ready", "Gemma 4 E4B ready", nullptr, nullptr},
        {ModelStatus::failed("disk full"), "Whisper unavailable", "Gemma 4 E4B unavailable", "disk full",
         "Retry"},
    };
    int index = 0;
    for (const auto& c : cases) {
        for (const bool speech : {true, false}) {
            // A row without a language model's name is the one for speech.
            const std::optional<QString> language =
                speech ? std::nullopt : std::optional<QString>("Gemma 4 E4B");
            // The row is made without a page or a tool, so statuses that are hard to reach through
            // a real download can be shown too.
            std::unique_ptr<QWidget> row(SmartNotesDetailView::modelStatusRow(c.status, language, [] {}));
            showAsInPanel(*row);
            QCoreApplication::processEvents();
            const QStringList shown = visibleTexts(*row);
            EXPECT_TRUE(shown.contains(QString::fromUtf8(speech ? c.speech : c.language))) << index;
            if (c.second) {
                EXPECT_TRUE(shown.contains(QString::fromUtf8(c.second))) << index;
            }
            bool hasButton = false;
            for (QAbstractButton* b : row->findChildren<QAbstractButton*>())
                hasButton = hasButton || (c.button && b->text() == c.button);
            EXPECT_EQ(hasButton, c.button != nullptr) << index;
            EXPECT_TRUE(saveScreenshot(
                *row, QString("smart-notes-status-%1-%2").arg(index).arg(speech ? "speech" : "language")));
        }
        ++index;
    }
}

// Of the meetings 0 to 29, the newest 25 are 29 down to 5. Meeting 5 is therefore the last one
// listed and Meeting 4 the first one left out.
TEST_F(SmartNotesDetailViewTest, HistoryListsTheNewestTwentyFive) {
    for (int i = 0; i < 30; ++i)
        MeetingSession::save(sessionAt(i));
    // The page reads the sessions from disk as it opens, without waiting for them.
    ASSERT_TRUE(eventually([&] { return texts().contains("Meeting 5"); }));
    const QStringList shown = texts();
    EXPECT_TRUE(shown.contains("HISTORY"));
    EXPECT_TRUE(shown.contains("Meeting 29"));
    EXPECT_TRUE(shown.contains("Meeting 5"));
    EXPECT_FALSE(shown.contains("Meeting 4"));
    // The content is taller than the cap: the area stops at it and scrolls.
    EXPECT_EQ(page().scrollAreaHeight(), screenCap());
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-history"));

    // Deleting one of the 25 makes room at the end of the list, so Meeting 4 moves up into it.
    click("Delete Meeting 29");
    EXPECT_FALSE(texts().contains("Meeting 29"));
    EXPECT_TRUE(texts().contains("Meeting 4"));
    click("Meeting 28");
    EXPECT_TRUE(page().showsSessionFace());
    EXPECT_TRUE(texts().contains("Meeting 28"));
}

// A meeting that could not be saved is listed first in HISTORY with where it is kept, and its Save
// saves it once the data folder takes it.
TEST_F(SmartNotesDetailViewTest, AnUnsavedMeetingIsListedWithWhereItIsUntilSaveSavesIt) {
    QTemporaryDir cache;
    // Replaces the cache folder from SetUp, and has to come before the tool is built and before
    // the capture folder's path is asked for.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    // A folder with this prefix, holding the session and its audio, is how a meeting that could
    // not be saved is kept; the tool picks it up when it starts.
    const QString folder = CaptureFile::folder() + "/unsaved-1F2E3D4C-0000-4000-8000-000000000001";
    QDir().mkpath(folder);
    MeetingSession unsaved = sessionAt(3);
    unsaved.title = "Budget review";
    ASSERT_TRUE(MeetingSession::write(unsaved, folder + "/session.json"));
    QFile audio(folder + "/quinble-meeting-mic-1.caf");
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    QDir().mkpath(home.path() + "/Quinble");
    // With a plain file at its path the sessions folder cannot be created, so saving fails and the
    // meeting remains unsaved.
    QFile blocker(MeetingSession::sessionsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file in the way of the sessions folder
    blocker.close();
    // This first call of tool() builds it, after the kept meeting and the obstacle are in place.
    ASSERT_TRUE(eventually([&] { return !tool().isBusy() && tool().unsaved().size() == 1; }, 30s));
    page();
    click("New recording");
    const QString shown = texts().join('\n');
    EXPECT_TRUE(shown.contains("HISTORY"));
    EXPECT_TRUE(shown.contains("Budget review"));
    // The page puts zero-width spaces into long texts so that they can break over lines; they are
    // taken out before comparing.
    EXPECT_TRUE(QString(shown).remove(QChar(0x200B)).contains("Jan 4, 2025, ")) << shown.toStdString();
    EXPECT_TRUE(QString(shown).remove(QChar(0x200B)).contains(" · 3:03 · Not saved yet, kept in " + folder))
        << shown.toStdString();
    EXPECT_LE(page().width(), 360) << "the folder breaks over lines instead of widening the panel";
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-unsaved"));

    // With the obstacle gone the folder can be made, and the same meeting can now be saved.
    QFile::remove(MeetingSession::sessionsFolder());
    click("Save Budget review");
    ASSERT_TRUE(eventually([&] { return !tool().isBusy() && tool().unsaved().isEmpty(); }, 30s));
    EXPECT_FALSE(texts().join('\n').contains("Not saved yet"));
    // Read back from disk: the meeting is there, and only once.
    ASSERT_EQ(MeetingSession::loadAll().size(), 1);
    EXPECT_EQ(MeetingSession::loadAll()[0].title, "Budget review");
}

TEST_F(SmartNotesDetailViewTest, ScrollCap) {
    // A screen height of 700 gives 580, which is 120 less; 1200 stops at the upper limit of 860;
    // without a screen the cap is 780.
    EXPECT_EQ(SmartNotesDetailView::scrollCap(700), 580);
    EXPECT_EQ(SmartNotesDetailView::scrollCap(1200), 860);
    EXPECT_EQ(SmartNotesDetailView::scrollCap(std::nullopt), 780);
    // The area is as high as its content up to the cap: 300 stays 300 and 2000 becomes 780. A
    // content height of 0 gives the cap instead of an area with no height.
    EXPECT_EQ(SmartNotesDetailView::scrollHeight(780, 300), 300);
    EXPECT_EQ(SmartNotesDetailView::scrollHeight(780, 2000), 780);
    EXPECT_EQ(SmartNotesDetailView::scrollHeight(780, 0), 780);
    // Without a history the content is shorter than the cap, so the page takes only the height it
    // needs.
    EXPECT_LT(page().scrollAreaHeight(), screenCap());
}

TEST_F(SmartNotesDetailViewTest, SessionFaceShowsTheResultAndGoesBack) {
    page();
    // The first line carries markup, which must appear as typed. The second speaker is "you" in
    // lower case, which does not count as "You".
    finishRecording({{QUuid::createUuid(), "You", "We <b>will</b> ship.", 0},
                     {QUuid::createUuid(), "you", "lower-case speaker", 1},
                     {QUuid::createUuid(), "Them", "Agreed.", 2}},
                    {"## Summary\nShip it.", {"We will ship."}, "Gemma 4 E4B"});
    EXPECT_TRUE(page().showsSessionFace());
    QStringList shown = texts();
    EXPECT_TRUE(shown.contains("Meeting"));
    EXPECT_TRUE(shown.contains("GEMMA 4 E4B"));
    EXPECT_TRUE(shown.contains("SUMMARY · GEMMA 4 E4B"));
    EXPECT_TRUE(shown.contains("We will ship."));
    EXPECT_TRUE(shown.contains("TRANSCRIPT"));
    // The transcript's lines are the only visible rich text labels here, so three of them means
    // one for each line.
    QStringList lines;
    for (QLabel* label : page().findChildren<QLabel*>())
        if (label->textFormat() == Qt::RichText && label->isVisibleTo(&page()))
            lines.append(label->text());
    ASSERT_EQ(lines.size(), 3);
    // Only the speaker "You" gets the first colour. The other two lines share the second one, and
    // the markup of this line arrives escaped.
    EXPECT_TRUE(lines[0].contains("#7DA8FF") && lines[0].contains("&lt;b&gt;will&lt;/b&gt;"));
    EXPECT_TRUE(lines[1].contains("#C9B3DE"));
    EXPECT_TRUE(lines[2].contains("#C9B3DE"));
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-session"));

    click("Back");
    EXPECT_FALSE(page().showsSessionFace());
    EXPECT_EQ(tool().state(), SmartNotesTool::State::idle);
    EXPECT_TRUE(button("Start recording"));

    // Nothing recognised: the summary only, with the dash as its engine.
    finishRecording({}, {"No speech was recognized in this recording.", {}, "\u2014"});
    shown = texts();
    EXPECT_TRUE(shown.contains("SUMMARY · \u2014"));
    EXPECT_FALSE(shown.contains("TRANSCRIPT"));
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-no-speech"));

    // A start from elsewhere clears the summary: the main face returns at once.
    ASSERT_TRUE(eventually([&] { return !tool().isBusy(); }, 30s));
    // Called on the tool and not through the page's buttons: the page has to follow the tool's
    // state by itself.
    tool().newRecording();
    tool().start();
    settle();
    EXPECT_FALSE(page().showsSessionFace());
}

TEST_F(SmartNotesDetailViewTest, ErrorBannerOnTheMainFace) {
    tool().start();
    pipeline.answerSpeech(true);
    // With the microphone refused the recording does not start. The page is first built by the
    // texts() below, so it has to take the message from the tool's present state, not from a
    // change it saw.
    pipeline.answerMicrophone(false);
    EXPECT_TRUE(
        texts().contains("Microphone access is needed. Check that a microphone is connected and not muted."));
    // The button has to appear on the page that is already open.
    tool().setKeepRecordings(true);
    EXPECT_TRUE(button("Show recordings"));
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-error"));
}

// Engines are stored under their saved names and shown as what runs here, in every place they appear.
TEST_F(SmartNotesDetailViewTest, StoredEngineNamesShowAsWhatRunsHere) {
    MeetingSession saved = sessionAt(3);
    saved.summary.engine = "Apple Intelligence";
    MeetingSession::save(saved);
    tool().setIntelligenceEngine(MeetingSummarizer::Engine::appleIntelligence);
    ASSERT_TRUE(eventually([&] { return texts().contains("Meeting 3"); }));
    QStringList shown = texts();
    for (const char* text :
         {"PocketSphinx", "Extractive summary", "On-device · key sentences of the transcript"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    // The row's text begins with other details, so only its end is compared.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& t) {
        return t.endsWith(" · Extractive summary");
    })) << "the history row";
    EXPECT_TRUE(button("PocketSphinx"));
    click("Extractive summary");
    // Choosing the engine by its shown name still stores the saved name, so settings and meetings
    // written earlier go on matching.
    EXPECT_EQ(ports.defaults->string("notes.engine"), "Apple Intelligence");

    click("Meeting 3");
    ASSERT_TRUE(page().showsSessionFace());
    shown = texts();
    EXPECT_TRUE(shown.contains("EXTRACTIVE SUMMARY")) << "the pill";
    EXPECT_TRUE(shown.contains("SUMMARY · EXTRACTIVE SUMMARY"));
    // Compared without regard to case, because the session face writes engine names in capitals.
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains("Apple", Qt::CaseInsensitive)) << text.toStdString();
}

// A meeting whose session cannot be stored says so beside its result.
TEST_F(SmartNotesDetailViewTest, ErrorBannerOnTheSessionFaceWhenTheMeetingIsNotSaved) {
    // The parent folder is made first so that the file standing in for the sessions folder can be
    // created in it; every attempt to store the meeting then fails.
    QDir().mkpath(home.path() + "/Quinble");
    QFile blocker(MeetingSession::sessionsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    page();
    finishRecording({{QUuid::createUuid(), "You", "Keep this.", 0}}, {"Kept.", {}, "On-device"});
    // The result is shown even though it could not be stored.
    ASSERT_TRUE(page().showsSessionFace());
    // Once the meeting is kept where the message says.
    ASSERT_TRUE(eventually([&] { return tool().unsaved().size() == 1; }));
    ASSERT_TRUE(tool().errorMessage());
    // The message contains a folder path with zero-width spaces in it, so they are removed from
    // each text before the whole message is looked for.
    EXPECT_TRUE(texts().replaceInStrings(QChar(0x200B), QString()).contains(*tool().errorMessage()))
        << tool().errorMessage()->toStdString();
    EXPECT_LE(page().width(), 360) << "the folder breaks over lines instead of widening the panel";
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-not-saved"));
}

// Three saved meetings, one of which cannot be read when the page first opens (as after a restore,
// or a sync tool that writes a file before it sets its mode): the two others are listed and the page
// names the one it could not read. Once it can be read it is listed at the next opening and after a
// relaunch. The page reads as an ordinary user: root reads any file.
TEST_F(SmartNotesDetailViewTest, AMeetingThatCouldNotBeReadIsNamedAndListedOnceItCanBe) {
    QList<MeetingSession> saved;
    for (int i = 1; i <= 3; ++i) {
        saved.append(sessionAt(i));
        MeetingSession::save(saved.last());
    }
    // The middle one of the three, Meeting 2, so that a readable meeting lies on each side of it
    // in the list.
    const QString hidden = MeetingSession::filePath(saved[1].id);
    ASSERT_EQ(::chmod(QFile::encodeName(hidden).constData(), 0), 0);
    const OrdinaryFileAccess ordinary; // before the page's reading thread starts
    const auto shown = [&] { return texts().join('\n').remove(QChar(0x200B)); };
    const QString named = "A saved meeting couldn’t be read: " + hidden + " (Permission denied).";
    ASSERT_TRUE(eventually([&] { return texts().contains("Meeting 3"); })) << shown().toStdString();
    EXPECT_TRUE(texts().contains("Meeting 1"));
    EXPECT_FALSE(texts().contains("Meeting 2"));
    EXPECT_TRUE(shown().contains(named)) << shown().toStdString();
    EXPECT_LE(page().width(), 360) << "the path breaks over lines instead of widening the panel";
    EXPECT_TRUE(saveScreenshot(page(), "smart-notes-unreadable"));

    ASSERT_EQ(::chmod(QFile::encodeName(hidden).constData(), 0600), 0);
    // Hiding and showing the page counts as opening it again, which makes it read the folder anew.
    page().hide();
    page().show();
    ASSERT_TRUE(eventually([&] { return texts().contains("Meeting 2"); })) << shown().toStdString();
    EXPECT_FALSE(shown().contains("couldn’t be read"));
    click("Meeting 2");
    EXPECT_TRUE(page().showsSessionFace());

    // Made unreadable again, then readable, with the page closed: a relaunch lists it.
    ASSERT_EQ(::chmod(QFile::encodeName(hidden).constData(), 0), 0);
    // The page goes before the tool it refers to. The next texts() builds both again on the same
    // folders, as a relaunch would.
    m_page.reset();
    m_tool.reset();
    EXPECT_TRUE(eventually([&] { return shown().contains(named); }));
    // The relaunch just checked has met the file as unreadable. This second one must list it all
    // the same, so the earlier failure may not be remembered.
    m_page.reset();
    m_tool.reset();
    ASSERT_EQ(::chmod(QFile::encodeName(hidden).constData(), 0600), 0);
    EXPECT_TRUE(eventually([&] { return texts().contains("Meeting 2"); })) << shown().toStdString();
    EXPECT_TRUE(texts().contains("Meeting 1"));
    EXPECT_TRUE(texts().contains("Meeting 3"));
}

// A row listed while its file could be read, whose file then cannot be opened: its click says why
// and the page stays on the history, which follows the folder.
TEST_F(SmartNotesDetailViewTest, ARowWhoseFileCannotBeOpenedSaysWhy) {
    // A file made unreadable is still in the folder, so the page names it besides answering the
    // click. A removed file is simply gone, and only the click's message speaks of it.
    const struct {
        const char* change;
        std::function<void(const QString& path)> make;
        QString said;
        bool listedAfter; // its row is named as unreadable
    } changes[] = {
        {"made unreadable", [](const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0); },
         "Couldn’t open “Meeting 2”: Permission denied.", true},
        {"removed", [](const QString& path) { QFile::remove(path); },
         "Couldn’t open “Meeting 2”: No such file or directory.", false},
    };
    const OrdinaryFileAccess ordinary;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // Each case starts from a closed page and tool and an empty folder. The file made
        // unreadable in the case before can still be removed, since deleting depends on the
        // folder's permissions and not on the file's.
        m_page.reset();
        m_tool.reset();
        QDir(MeetingSession::sessionsFolder()).removeRecursively();
        for (int i = 1; i <= 3; ++i)
            MeetingSession::save(sessionAt(i));
        // The list is newest first, Meeting 3, 2, 1, so the entry at 1 is Meeting 2.
        const QString path = MeetingSession::filePath(MeetingSession::loadAll()[1].id);
        // The row must be on the page before its file changes, or there would be nothing to click.
        ASSERT_TRUE(eventually([&] { return texts().contains("Meeting 2"); }));
        c.make(path);
        click("Meeting 2");
        EXPECT_FALSE(page().showsSessionFace());
        const QString shown = texts().join('\n').remove(QChar(0x200B));
        EXPECT_TRUE(shown.contains(c.said)) << shown.toStdString();
        // The message contains the title as well, but as part of a longer text; only a row would
        // have it as a whole text.
        EXPECT_FALSE(texts().contains("Meeting 2"));
        EXPECT_EQ(shown.contains("A saved meeting couldn’t be read: " + path), c.listedAfter)
            << shown.toStdString();
        EXPECT_TRUE(texts().contains("Meeting 1"));
        EXPECT_TRUE(texts().contains("Meeting 3"));
    }
}

// A sync tool's conflict copy beside the original: the trash of the copy's row removes the copy, and
// the original's row, listed on, still opens its own meeting; its trash then removes the original.
TEST_F(SmartNotesDetailViewTest, TheTrashOfAConflictCopysRowRemovesThatCopyAndNothingElse) {
    MeetingSession original = sessionAt(2);
    original.title = "Planning";
    // The copy keeps the original's id and differs only in title and path, so anything that went
    // by the id alone would reach the wrong file.
    MeetingSession copy = original;
    copy.title = "Planning on the laptop";
    MeetingSession::save(original);
    const QString originalPath = MeetingSession::filePath(original.id);
    const QString copyPath = conflictCopyPath(original.id);
    // Written to a given path, because save() would choose the path itself and not the copy's.
    ASSERT_TRUE(MeetingSession::write(copy, copyPath));
    ASSERT_TRUE(eventually([&] { return texts().contains("Planning on the laptop"); }));
    ASSERT_TRUE(texts().contains("Planning"));

    click("Delete Planning on the laptop");
    EXPECT_FALSE(QFileInfo::exists(copyPath));
    // Compared by content, so it would also show if the original had been overwritten instead of
    // removed.
    ASSERT_EQ(MeetingSession::load(originalPath), original);
    EXPECT_FALSE(texts().contains("Planning on the laptop"));
    // Names are compared whole, so this can only be the original's row. The title checked below
    // shows that its own file was opened.
    click("Planning");
    EXPECT_TRUE(page().showsSessionFace());
    EXPECT_EQ(tool().meetingTitle(), "Planning");
    click("Back");
    click("Delete Planning");
    EXPECT_FALSE(QFileInfo::exists(originalPath));
    // The last meeting is gone, and the heading goes with it.
    EXPECT_FALSE(texts().contains("HISTORY"));
}

} // namespace
