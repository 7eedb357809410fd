// Capture Text and the colour picker in a Wayland session, through the real portal adapter on a
// mock desktop portal and the real text recogniser.
#include "app/AppState.h"
#include "platform/recognition/LoadedTextRecognizer.h"
#include "platform/screen/PortalDesktopCapture.h"
#include "platform/screen/X11ScreenAccess.h"
#include "support/MockDesktopPortal.h"
#include "support/PageTesting.h"
#include "support/PrivateBus.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/TextPicture.h"
#include "support/WaylandSession.h"
#include "tools/capture/CaptureTextDetailView.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/capture/MeasureOverlayController.h"
#include "tools/capture/MeasureTool.h"
#include "tools/capture/MeasureView.h"
#include "ui/TextLabel.h"

#include <QClipboard>
#include <QDBusArgument>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;

// Drawn into the picture and expected back from the recogniser, so one constant serves both ends.
const QString kText = QStringLiteral("Invoice 4471 approved");

class WaylandCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // The clipboard belongs to the whole process. A known text tells an untouched clipboard
        // from a copied result and wipes what the test before left there.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_TRUE(bus.start());
        // The adapter needs a connection to the private bus, so it can only be made once the bus
        // runs.
        desktop = std::make_unique<PortalDesktopCapture>(bus.connection());
    }

    // Kept out of SetUp() because some tests need a session in which the portal is missing at
    // first.
    void startPortal() {
        QString error;
        ASSERT_TRUE(portal.start(MockDesktopPortal::Offers::screenshotsOnly, &error)) << error.toStdString();
    }

    // The application is made at the first call, so a test decides whether the portal is there by
    // then. It keeps using *desktop, so a test that puts another adapter into `desktop` must not
    // have called this before; the screen access test builds its own AppState for that reason.
    AppState& app() {
        if (!m_app)
            m_app = std::make_unique<AppState>(ports.portsWithDesktop(access, *desktop, recognizer));
        return *m_app;
    }

    // Has the portal answer the next screenshot with a picture of known text.
    QString answerWithText() {
        // Must be called before the capture it answers. The path is returned so that a test can
        // check what became of the file. EXPECT is used because gtest's ASSERT macros cannot stand
        // in a function that returns a value.
        const QString path = files.filePath("Screenshot.png");
        EXPECT_TRUE(textPicture({500, 200}, kText).save(path, "PNG"));
        portal.order("AnswerScreenshot", {QUrl::fromLocalFile(path).toString(), MockDesktopPortal::success});
        return path;
    }

    // Starts a capture and processes events until it is over. The limit is a full minute because
    // the real recogniser does the reading. False means the capture was still running then; true
    // says nothing about its success.
    bool captureEnds() {
        app().captureText().capture();
        return QTest::qWaitFor([this] { return !app().captureText().isCapturing(); }, 60000);
    }

    QString clipboard() { return QGuiApplication::clipboard()->text(); }

    TempLogFolder logs;
    WaylandSession session;
    PrivateBus bus{PrivateBus::Role::session};
    MockDesktopPortal portal{bus};
    QTemporaryDir files;
    X11ScreenAccess access;
    LoadedTextRecognizer recognizer;
    std::unique_ptr<PortalDesktopCapture> desktop;
    TestPorts ports;

private:
    // Declared last and therefore destroyed first, while the adapter, recogniser and ports it uses
    // still exist.
    std::unique_ptr<AppState> m_app;
};

TEST_F(WaylandCapture, TheDesktopPicksTheRegionAndItsTextIsCopied) {
    startPortal();
    const QString path = answerWithText();
    ASSERT_FALSE(access.isGranted()) << "no program reads the screen under Wayland";

    // capture() returns while the request is still open. The running state and its status text are
    // checked before the wait lets the answer in.
    app().captureText().capture();
    EXPECT_TRUE(app().captureText().isCapturing());
    EXPECT_EQ(app().captureText().status(), "Select a region…");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app().captureText().isCapturing(); }, 60000));

    EXPECT_EQ(clipboard(), kText);
    EXPECT_EQ(app().captureText().recents(), QStringList{kText});
    EXPECT_EQ(ports.sounds.played, QStringList{"Tink"});
    EXPECT_FALSE(app().captureText().needsScreenAccess());
    EXPECT_FALSE(QFile::exists(path)) << "the portal's picture is not kept";
    // The mock hands back the options it received with the screenshot request. If the reply is
    // empty, value(0) gives an invalid variant and the map stays empty, so the check below fails
    // instead of crashing.
    const QVariantMap options =
        qdbus_cast<QVariantMap>(portal.order("ScreenshotOptions").arguments().value(0));
    EXPECT_TRUE(options.value("interactive").toBool());
}

TEST_F(WaylandCapture, ACancelledOrRefusedCaptureCopiesNothingAndStaysQuiet) {
    startPortal();
    // Both answers go to the same application, so "before" in the clipboard, the empty recents and
    // the silence have to last through the two captures.
    for (uint response : {MockDesktopPortal::cancelled, MockDesktopPortal::otherError}) {
        portal.order("AnswerScreenshot", {QString(), response});
        ASSERT_TRUE(captureEnds()) << response;
        EXPECT_EQ(clipboard(), "before") << response;
        EXPECT_TRUE(app().captureText().recents().isEmpty()) << response;
        EXPECT_TRUE(ports.sounds.played.isEmpty()) << response;
        EXPECT_FALSE(app().captureText().needsScreenAccess()) << response;
    }
}

// The card that asks for screen access shows only where neither X11 nor the portal can capture: at
// once, on the page whose button the user pressed, and the dashboard's row says it too.
TEST_F(WaylandCapture, TheScreenAccessCardShowsOnlyWithoutThePortal) {
    // The order matters: the first pass runs with the portal and stops it at its end, which leaves
    // the second pass without one.
    for (const bool withPortal : {true, false}) {
        if (withPortal) {
            startPortal();
            portal.order("AnswerScreenshot", {QString(), MockDesktopPortal::cancelled});
        }
        // A new adapter for each pass, so that the second cannot go on using what the first learnt
        // about the portal. The AppState that used the old one ended with its pass.
        desktop = std::make_unique<PortalDesktopCapture>(bus.connection());
        TestPorts fakes;
        AppState state(fakes.portsWithDesktop(access, *desktop, recognizer));
        // The route starts on the tool's own page, so the check below can tell whether the capture
        // left that page or stayed on it.
        state.setRoute(Route::tool(ToolID::captureText));
        CaptureTextDetailView page(state.captureText(), state);
        showAsInPanel(page);
        click(settledChild(page, "captureButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state.captureText().isCapturing(); }, 10000));
        // With the portal the cancelled capture shows no card and the route has left the tool's
        // page. Without it the card appears, the route stays and the status says that capture is
        // unavailable.
        EXPECT_EQ(state.captureText().needsScreenAccess(), !withPortal) << withPortal;
        EXPECT_EQ(isShownIn(page, "permissionCard"), !withPortal) << withPortal;
        EXPECT_EQ(state.route() == Route::tool(ToolID::captureText), !withPortal)
            << "the page the user pressed the button on";
        EXPECT_EQ(state.captureText().status() == "Screen capture unavailable", !withPortal) << withPortal;
        portal.stop();
    }
}

// A portal that was not there when the application first asked (a cold start takes its time) is
// looked for again when a capture or a pick is asked for.
TEST_F(WaylandCapture, APortalMissingAtStartIsLookedForAgainOnTheNextRequest) {
    // A second application with its own adapter. If one application did both, the capture would
    // already have found the portal and the pick would prove nothing about looking again.
    PortalDesktopCapture pickerDesktop(bus.connection());
    TestPorts pickerPorts;
    AppState picker(pickerPorts.portsWithDesktop(access, pickerDesktop, recognizer));
    // These two questions come before the portal starts, so each adapter has already looked once
    // and found nothing.
    ASSERT_FALSE(app().captureText().canCapture()) << "no portal yet";
    ASSERT_FALSE(pickerDesktop.isAvailable()) << "no portal yet";
    startPortal();

    answerWithText();
    ASSERT_TRUE(captureEnds());
    EXPECT_EQ(clipboard(), kText);
    EXPECT_FALSE(app().captureText().needsScreenAccess());

    // Red, green and blue from 0 to 1, followed by the portal's response code.
    portal.order("AnswerColor", {0.0, 0.5, 1.0, MockDesktopPortal::success});
    std::optional<QColor> picked;
    // The callback writes to a local variable, so the test has to wait for it before returning. A
    // cancelled pick would pass no colour and let the wait run out.
    picker.measure().overlay().pickColor([&](std::optional<QColor> color) { picked = color; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 10000));
    // Black stands in when no colour came, so a missed pick fails the comparison instead of
    // throwing.
    EXPECT_EQ(picked.value_or(Qt::black), QColor::fromRgbF(0.0f, 0.5f, 1.0f));
}

TEST_F(WaylandCapture, ThePickerRecordsTheDesktopsColourAndTheRulerSaysItNeedsX11) {
    startPortal();
    portal.order("AnswerColor", {1.0, 0.5, 0.0, MockDesktopPortal::success});
    MeasureView page(app().measure(), app());
    showAsInPanel(page);
    click(settledChild(page, "pickColor"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app().measure().recents().isEmpty(); }, 10000));
    // A half becomes 0.5 × 255 = 127.5, rounded to 128, which is 80 in hexadecimal; hence FF, 80,
    // 00.
    EXPECT_EQ(app().measure().recents().first().value, "#FF8000");
    EXPECT_EQ(app().measure().recents().first().kind, "Color");
    EXPECT_EQ(clipboard(), "#FF8000");

    // The cancelled answer still carries a colour, black. An application that ignored the response
    // code would record it as a second entry.
    portal.order("AnswerColor", {0.0, 0.0, 0.0, MockDesktopPortal::cancelled});
    click(settledChild(page, "pickColor"));
    // Nothing is supposed to change, so there is no condition to wait for; a fixed time gives a
    // wrong entry the chance to appear.
    QTest::qWait(200);
    EXPECT_EQ(app().measure().recents().size(), 1) << "a cancelled pick records nothing";

    QWidget* ruler = settledChild(page, "measureSize");
    ASSERT_NE(ruler, nullptr);
    EXPECT_TRUE(labelTexts(ruler).contains("Needs an X11 session"))
        << labelTexts(ruler).join('|').toStdString();
    EXPECT_FALSE(ruler->isEnabled());
    // A click on the disabled row must not get through: no overlay window opens.
    click(ruler);
    EXPECT_TRUE(app().measure().overlay().windows().isEmpty());
}

} // namespace
