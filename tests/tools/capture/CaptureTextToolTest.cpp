/*
 * Drives the text capture tool of an AppState built over fake ports and compares what a capture
 * leaves behind: the clipboard, the recents list, its stored JSON, the status line and the sounds
 * played. A capture advances in steps: capture() grabs the screen and puts up overlays, a drag on
 * the first overlay picks the region, and the fake recogniser holds its result back until answer()
 * is called. A test can therefore stop between two steps and look at the state there. A success
 * plays "Tink", and a capture that ends without a result plays "Beep".
 */
#include "tools/capture/CaptureTextTool.h"

#include "app/AppState.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/capture/MeasureOverlayView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The AppState is built by the first call of tool(), so a test can change the ports before the
// application sees them. It is declared after the ports and therefore destroyed before them, while
// what it was built from still exists.
class CaptureTextToolTest : public ::testing::Test {
public:
    // The clipboard belongs to the whole process and would carry text over from the previous test.
    // Starting from "before" also lets a test show that nothing was copied.
    CaptureTextToolTest() { QGuiApplication::clipboard()->setText(QStringLiteral("before")); }

    CaptureTextTool& tool() {
        if (!app)
            app = std::make_unique<AppState>(ports.ports());
        return app->captureText();
    }
    QList<MeasureOverlayView*> overlays() { return tool().selector().overlays(); }
    // A drag over the first overlay, in its logical coordinates.
    void drag(QPoint from, QPoint to) {
        // value(0) gives null when no overlay is up. The assertion then leaves only this helper,
        // not the calling test.
        MeasureOverlayView* overlay = overlays().value(0);
        ASSERT_NE(overlay, nullptr);
        QTest::mousePress(overlay, Qt::LeftButton, {}, from);
        QTest::mouseMove(overlay, (from + to) / 2);
        QTest::mouseMove(overlay, to);
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
    }
    // Captures a region whose recognition gives `lines`.
    void captureLines(const QStringList& lines) {
        // The lines have to be in place before answer() hands them over. The tests check results
        // directly after this returns, with no event loop in between.
        ports.textRecognizer.lines = lines;
        tool().capture();
        drag({10, 10}, {60, 40});
        ports.textRecognizer.answer();
    }
    QString clipboard() { return QGuiApplication::clipboard()->text(); }
    QStringList storedRecents() {
        QStringList list;
        // The key must have been written before this is called, as the stored value is
        // dereferenced directly.
        for (const QJsonValue& v : QJsonDocument::fromJson(*ports.defaults->data("ocr.recents")).array())
            list.append(v.toString());
        return list;
    }

    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;
};

TEST_F(CaptureTextToolTest, AResultIsCopiedListedAndSoundedWithLinesJoinedAsSet) {
    EXPECT_EQ(tool().status(), "Shift+Super+2 · grab text on screen");
    captureLines({"alpha", "beta", "gamma"});
    EXPECT_EQ(clipboard(), "alpha\nbeta\ngamma");
    EXPECT_EQ(tool().recents(), QStringList{"alpha\nbeta\ngamma"});
    EXPECT_EQ(storedRecents(), tool().recents());
    EXPECT_EQ(ports.sounds.played, QStringList{"Tink"});
    EXPECT_EQ(tool().status(), "1 recent · Shift+Super+2");

    // The same three words are now joined with spaces. The two joinings differ as strings, so they
    // count as two recents and the status goes from 1 to 2.
    tool().setKeepLineBreaks(false);
    captureLines({"alpha", "beta", "gamma"});
    EXPECT_EQ(clipboard(), "alpha beta gamma");
    EXPECT_EQ(tool().status(), "2 recent · Shift+Super+2");
    EXPECT_TRUE(overlays().isEmpty());
}

TEST_F(CaptureTextToolTest, OneCaptureAtATimeWithItsStatus) {
    tool().capture();
    EXPECT_TRUE(tool().isCapturing());
    EXPECT_EQ(tool().status(), "Select a region…");
    // A second call while the overlay is up must not grab again, or the frozen picture would
    // change under the selection. The grab counter staying at 1 shows it.
    tool().capture();
    EXPECT_EQ(ports.screenGrabber.grabs, 1);
    // The region is chosen but no answer is given yet, so the tool stays between selection and
    // result. It still counts as capturing there and keeps the selection status.
    drag({5, 5}, {50, 50});
    tool().capture(); // still recognising
    EXPECT_EQ(ports.screenGrabber.grabs, 1);
    EXPECT_EQ(tool().status(), "Select a region…");
    ports.textRecognizer.lines = {"done"};
    ports.textRecognizer.answer();
    EXPECT_FALSE(tool().isCapturing());
    EXPECT_EQ(tool().status(), "1 recent · Shift+Super+2");
}

TEST_F(CaptureTextToolTest, CancellingLeavesClipboardAndListAndBeeps) {
    struct Case {
        const char* name;
        std::function<void(CaptureTextToolTest&)> cancel;
    };
    const QList<Case> cases = {
        {"escape", [](CaptureTextToolTest& t) { QTest::keyClick(t.overlays().value(0), Qt::Key_Escape); }},
        {"click without movement",
         [](CaptureTextToolTest& t) {
             QTest::mouseClick(t.overlays().value(0), Qt::LeftButton, {}, {30, 30});
         }},
        {"no pictures", [](CaptureTextToolTest&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ports.sounds.played.clear();
        // An unset list leaves the fake to its default, which gives the first two cases an overlay
        // to act on. A list that is set but empty is a grab without pictures, and capture() then
        // ends by itself, so that case has nothing to cancel.
        ports.screenGrabber.pictures.reset();
        // Wrapped in a QByteArray to compare the characters; == on two const char pointers would
        // compare addresses.
        if (QByteArray(c.name) == "no pictures")
            ports.screenGrabber.pictures = QList<ScreenPicture>{};
        tool().capture();
        c.cancel(*this);
        EXPECT_FALSE(tool().isCapturing());
        EXPECT_TRUE(ports.textRecognizer.pictures.isEmpty());
        EXPECT_EQ(clipboard(), "before");
        EXPECT_TRUE(tool().recents().isEmpty());
        EXPECT_EQ(ports.sounds.played, QStringList{"Beep"});
        EXPECT_EQ(tool().status(), "Shift+Super+2 · grab text on screen");
        EXPECT_TRUE(overlays().isEmpty());
    }
}

TEST_F(CaptureTextToolTest, CodesAreReadOnlyWithoutTextAndWhenWanted) {
    // The reader could give a code from the start, so the zero reads below mean that it was not
    // asked, not that it found nothing.
    ports.codeReader.code = QStringLiteral("https://example.org/x");
    captureLines({"words win"});
    EXPECT_EQ(clipboard(), "words win");
    EXPECT_EQ(ports.codeReader.reads, 0);

    // Without recognised lines the code reader gets its turn, and its text is copied and listed
    // like recognised text.
    captureLines({});
    EXPECT_EQ(clipboard(), "https://example.org/x");
    EXPECT_EQ(tool().recents().first(), "https://example.org/x");

    tool().setDetectBarcodes(false);
    ports.sounds.played.clear();
    captureLines({});
    // The one read is that of the previous capture. With detection off an empty recognition ends
    // in the beep.
    EXPECT_EQ(ports.codeReader.reads, 1);
    EXPECT_EQ(ports.sounds.played, QStringList{"Beep"});
}

TEST_F(CaptureTextToolTest, RecentsMoveEquivalentTextsToTheFrontAndKeepEight) {
    // This spelling has 4 UTF-16 units and the decomposed one below has 5, so a plain QString
    // comparison would keep both. The list treats them as one entry and keeps the newer spelling
    // at the front.
    captureLines({QStringLiteral("caf\u00E9")});
    captureLines({"other"});
    captureLines({QStringLiteral("cafe\u0301")}); // the same text, decomposed
    EXPECT_EQ(tool().recents(), (QStringList{QStringLiteral("cafe\u0301"), "other"}));
    // Eight new entries on top of the two present make ten; the two oldest drop out and "1"
    // becomes the last.
    for (int i = 1; i <= 8; ++i)
        captureLines({QString::number(i)});
    EXPECT_EQ(tool().recents().size(), 8);
    EXPECT_EQ(tool().recents().first(), "8");
    EXPECT_EQ(tool().recents().last(), "1");
    EXPECT_EQ(storedRecents(), tool().recents());

    tool().clearRecents();
    EXPECT_TRUE(tool().recents().isEmpty());
    // The cleared list has to reach the store as well, or the old entries would return at the next
    // launch.
    EXPECT_EQ(storedRecents(), QStringList{});
}

TEST_F(CaptureTextToolTest, StoredRecentsLoadTheirNewestEightAndBadDataStartsEmpty) {
    QJsonArray many;
    for (int i = 0; i < 200000; ++i)
        many.append(QString::number(i));
    // Stored lists are newest first, so the first eight are kept. Loading does not remove
    // duplicates: "a" survives twice. A single element that is not a string rejects the whole
    // list, so ["a",2] gives nothing rather than "a".
    const QList<std::pair<QByteArray, QStringList>> cases = {
        {R"(["a","b","a","c"])", {"a", "b", "a", "c"}},
        {R"(["a","b","a","c","d","e","f","g","h","i"])", {"a", "b", "a", "c", "d", "e", "f", "g"}},
        {QJsonDocument(many).toJson(QJsonDocument::Compact), {"0", "1", "2", "3", "4", "5", "6", "7"}},
        {"not json", {}},
        {R"({"a":1})", {}},
        {R"(["a",2])", {}},
    };
    for (const auto& [data, expected] : cases) {
        // Cut to 80 bytes because the case with 200000 numbers is about 1.7 MB of JSON.
        SCOPED_TRACE(data.left(80).toStdString());
        TestPorts fresh;
        fresh.defaults->setData("ocr.recents", data);
        AppState model(fresh.ports());
        EXPECT_EQ(model.captureText().recents(), expected);
        EXPECT_EQ(fresh.defaults->data("ocr.recents"), data); // nothing written at launch
    }
}

TEST_F(CaptureTextToolTest, OptionsOffAreStoredAndObeyed) {
    tool().setAutoCopy(false);
    tool().setSoundFeedback(false);
    EXPECT_EQ(ports.defaults->value("ocr.autoCopy"), UserDefaults::Value(false));
    EXPECT_EQ(ports.defaults->value("ocr.sound"), UserDefaults::Value(false));
    // Turning the automatic copy off stops only the copy; the result is still listed.
    captureLines({"kept"});
    EXPECT_EQ(clipboard(), "before");
    EXPECT_EQ(tool().recents(), QStringList{"kept"});
    // An empty capture would beep and copying a recent would play "Tink". The empty sound list at
    // the end covers both.
    captureLines({});
    tool().copyRecent("kept");
    EXPECT_EQ(clipboard(), "kept");
    EXPECT_TRUE(ports.sounds.played.isEmpty());

    // A second application over its own ports starts with two options stored as off. autoCopy has
    // no stored value there and comes out as on.
    TestPorts again;
    again.defaults->setBool("ocr.keepLines", false);
    again.defaults->setBool("ocr.barcodes", false);
    AppState model(again.ports());
    EXPECT_FALSE(model.captureText().keepLineBreaks());
    EXPECT_FALSE(model.captureText().detectBarcodes());
    EXPECT_TRUE(model.captureText().autoCopy());
}

TEST_F(CaptureTextToolTest, CopyingARecentKeepsTheOrderAndSounds) {
    captureLines({"first"});
    captureLines({"second"});
    ports.sounds.played.clear();
    tool().copyRecent("first");
    EXPECT_EQ(clipboard(), "first");
    EXPECT_EQ(tool().recents(), (QStringList{"second", "first"}));
    EXPECT_EQ(ports.sounds.played, QStringList{"Tink"});
}

// A refusal differs from a cancelled selection: access is requested once, and there is neither a
// grab nor a beep.
TEST_F(CaptureTextToolTest, WithoutScreenAccessOnlyTheRequestIsMade) {
    ports.screenAccess.granted = false;
    tool().capture();
    EXPECT_TRUE(tool().needsScreenAccess());
    EXPECT_FALSE(tool().isCapturing());
    EXPECT_EQ(ports.screenAccess.requests, 1);
    EXPECT_EQ(ports.screenGrabber.grabs, 0);
    EXPECT_TRUE(ports.sounds.played.isEmpty());
    EXPECT_TRUE(overlays().isEmpty());

    // The same tool recovers without a restart: the next capture() finds the access granted and
    // clears the flag.
    ports.screenAccess.granted = true;
    tool().capture();
    EXPECT_FALSE(tool().needsScreenAccess());
    EXPECT_EQ(ports.screenGrabber.grabs, 1);
}

TEST_F(CaptureTextToolTest, RelaunchQuitsOnlyWhenTheNewInstanceStarted) {
    ports.relauncher.startSucceeds = false;
    tool().relaunch();
    // Quitting after a failed start would leave the user with no running instance, so the start is
    // counted but no quit follows.
    EXPECT_EQ(ports.relauncher.starts, 1);
    EXPECT_EQ(ports.relauncher.quits, 0);
    ports.relauncher.startSucceeds = true;
    tool().relaunch();
    EXPECT_EQ(ports.relauncher.quits, 1);
}

TEST_F(CaptureTextToolTest, TheHotKeyIsTheSecondRegistrationAndStartsACapture) {
    // This first tool() call also builds the AppState; before it, nothing has registered a key
    // with the grabber, and press(2) would reach no one.
    EXPECT_EQ(tool().hotKeyID(), 2u);
    ports.grabber.press(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tool().isCapturing());
    EXPECT_EQ(overlays().size(), 1);
}

} // namespace
