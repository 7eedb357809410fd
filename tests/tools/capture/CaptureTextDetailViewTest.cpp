/*
 * Drives the text capture page through its named child widgets and checks it against the tool, the
 * stored settings and the clipboard. Screen access, recognition, sounds and relaunching are fakes
 * from the test ports, so a test sets their answers and reads what was asked of them. The fixture
 * builds the page at its first lookup and keeps it for the rest of the test. Cases that need
 * stored data or another kind of access from the start build their own ports, app state and page,
 * in that order.
 */
#include "tools/capture/CaptureTextDetailView.h"

#include "app/AppState.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/capture/MeasureOverlayView.h"
#include "ui/FSwitch.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;

class CaptureTextDetailViewTest : public ::testing::Test {
protected:
    CaptureTextDetailView& page() {
        // Built on first use, so whatever a test sets before its first lookup is in place when the
        // page is made.
        if (!m_page) {
            m_page = std::make_unique<CaptureTextDetailView>(app.captureText(), app);
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    template <typename T = QWidget> T* child(const QString& name) { return settledChild<T>(page(), name); }
    bool shown(const QString& name) { return isShownIn(page(), name); }
    // Recognises `lines` through the fakes, as a capture would.
    void capture(const QString& text) {
        ports.textRecognizer.lines = {text};
        app.captureText().capture();
        // value(0) takes the first overlay, which is there only after capture() has started the
        // selection. The drag from (5, 5) to (40, 40) marks the region, and the fake recognizer
        // gives its text once it is told to answer.
        MeasureOverlayView* overlay = app.captureText().selector().overlays().value(0);
        QTest::mousePress(overlay, Qt::LeftButton, {}, {5, 5});
        QTest::mouseMove(overlay, {40, 40});
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, {40, 40});
        ports.textRecognizer.answer();
    }
    bool screenshot(const QString& name) {
        return savePanelScreenshot(app, Route::tool(ToolID::captureText), name);
    }

    TempLogFolder logs;
    TestPorts ports;
    AppState app{ports.ports()};

private:
    // Declared after the app state, so the page is destroyed before the state it was built on.
    std::unique_ptr<CaptureTextDetailView> m_page;
};

TEST_F(CaptureTextDetailViewTest, RecentRowsCopyAndClearRemovesTheSection) {
    EXPECT_FALSE(shown("recents"));
    EXPECT_TRUE(screenshot("capture-text-empty"));
    const QString longText =
        QStringLiteral("A long recognised sentence that cannot fit on one row of the panel");
    capture(longText);
    capture("second\nline");
    EXPECT_TRUE(shown("recents"));
    EXPECT_TRUE(labelTexts(child("recents")).contains("RECENT"));
    // The newest capture comes first. A text of several lines shows its first line and an
    // ellipsis, while the row keeps the whole text for copying.
    EXPECT_TRUE(labelTexts(child("recent.0")).contains(QStringLiteral("second…")));
    EXPECT_TRUE(screenshot("capture-text-recents"));

    // Empties the clipboard and the list of sounds, so that what is found afterwards comes from
    // the click on the row and not from the two captures.
    QGuiApplication::clipboard()->clear();
    ports.sounds.played.clear();
    click(child("recent.1"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longText);
    EXPECT_EQ(ports.sounds.played, QStringList{"Tink"});
    // Copying an older entry does not move it to the front.
    EXPECT_EQ(app.captureText().recents(), (QStringList{"second\nline", longText}));

    click(child("clearRecents"));
    EXPECT_FALSE(shown("recents"));
    EXPECT_TRUE(app.captureText().recents().isEmpty());
}

// An edited settings file may hold any number of recents: the page lists the newest eight.
TEST(CaptureTextDetailView, AStoredListOfAThousandShowsEightRows) {
    TempLogFolder logs;
    TestPorts ports;
    QJsonArray many;
    for (int i = 0; i < 1000; ++i)
        many.append(QStringLiteral("text %1").arg(i));
    // Stored before the app state is built, so the list is loaded at its full length and bypasses
    // whatever a capture would do when adding to it.
    ports.defaults->setData("ocr.recents", QJsonDocument(many).toJson(QJsonDocument::Compact));
    AppState app(ports.ports());
    CaptureTextDetailView page(app.captureText(), app);
    showAsInPanel(page);
    // The stored order is kept with the first entry on top, so the eighth and last row shows "text
    // 7". The height check then makes sure the page does not grow with the stored list.
    EXPECT_TRUE(labelTexts(settledChild(page, "recent.7")).contains("text 7"));
    EXPECT_FALSE(settledChild(page, "recent.8"));
    EXPECT_LT(page.sizeHint().height(), 1000);
}

TEST_F(CaptureTextDetailViewTest, TheCardFollowsARefusedCaptureAndItsButtonRelaunches) {
    EXPECT_FALSE(shown("permissionCard"));
    // Access is withdrawn after the page was built without the card, so the card can only appear
    // if the page follows the tool.
    ports.screenAccess.granted = false;
    app.setRoute(Route::tool(ToolID::captureText));
    click(child("captureButton"));
    // No prompt follows on this system: the page stays, saying why, and so does the dashboard's row.
    EXPECT_EQ(app.route(), Route::tool(ToolID::captureText));
    EXPECT_TRUE(shown("permissionCard"));
    EXPECT_EQ(app.captureText().status(), "Screen capture unavailable");
    const QStringList card = labelTexts(child("permissionCard"));
    EXPECT_TRUE(card.contains("Screen capture unavailable"));
    EXPECT_TRUE(card.contains(
        "This session lets no program read the screen. Log in with an X11 session to capture text."));
    EXPECT_EQ(child("openSettings"), nullptr);
    EXPECT_TRUE(screenshot("capture-text-permission"));

    click(child("relaunch"));
    EXPECT_EQ(ports.relauncher.starts, 1);

    // Granted later: the card stays until a capture has found access.
    ports.screenAccess.granted = true;
    app.captureText().setAutoCopy(false); // any change re-reads the system's answer
    EXPECT_FALSE(shown("permissionCard"));
    EXPECT_TRUE(app.captureText().needsScreenAccess());
}

// Before any press the dashboard's row and the page say the same: where nothing can read the screen,
// that no capture is possible; where this process or the desktop can, that text can be grabbed.
TEST_F(CaptureTextDetailViewTest, BeforeAnyPressTheRowSaysWhatThePageSays) {
    const struct {
        bool granted;
        bool desktopCapture;
        const char* status;
    } cases[] = {
        {false, false, "Screen capture unavailable"},
        {false, true, "Shift+Super+2 · grab text on screen"},
        {true, false, "Shift+Super+2 · grab text on screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case gets its own ports and app state, set up before the page is built, so no press
        // or answer carries over from the case before.
        TestPorts fresh;
        fresh.screenAccess.granted = c.granted;
        fresh.desktopCapture.available = c.desktopCapture;
        AppState state(fresh.ports());
        CaptureTextDetailView view(state.captureText(), state);
        showAsInPanel(view);
        EXPECT_EQ(state.captureText().status(), c.status);
        // The card shows only in the first case, where neither this process nor the desktop can
        // read the screen.
        EXPECT_EQ(isShownIn(view, "permissionCard"), !c.granted && !c.desktopCapture);
        // Holds in the refused case too: the flag stays unset as long as no capture has been
        // tried.
        EXPECT_FALSE(state.captureText().needsScreenAccess());
    }
}

TEST_F(CaptureTextDetailViewTest, SwitchesWriteTheirSettingEachTime) {
    // Pairs the name of each switch with the key it writes, so a switch wired to the wrong setting
    // fails under its own name.
    const QList<std::pair<QString, QString>> switches = {
        {"keepLineBreaks", "ocr.keepLines"},
        {"autoCopy", "ocr.autoCopy"},
        {"detectBarcodes", "ocr.barcodes"},
        {"soundFeedback", "ocr.sound"},
    };
    for (const auto& [name, key] : switches) {
        SCOPED_TRACE(name.toStdString());
        FSwitch* toggle = child<FSwitch>(name);
        ASSERT_NE(toggle, nullptr);
        // Nothing is stored yet, so this checks that all four settings start switched on.
        EXPECT_TRUE(toggle->isOn());
        click(toggle);
        EXPECT_FALSE(toggle->isOn());
        EXPECT_EQ(ports.defaults->value(key), UserDefaults::Value(false));
        // Switching back on must store true itself; a removed key would not equal the expected
        // value.
        click(toggle);
        EXPECT_EQ(ports.defaults->value(key), UserDefaults::Value(true));
    }
}

} // namespace
