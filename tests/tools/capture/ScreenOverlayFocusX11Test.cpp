// Runs once under openbox and once under xfwm4 (see tests/CMakeLists.txt): xfwm4 gives the keyboard to
// nobody when an override-redirect window that had it goes, and still names the old window active.
#include "app/AppState.h"
#include "platform/screen/QtScreenGrabber.h"
#include "platform/screen/X11ScreenAccess.h"
#include "support/ClientWindow.h"
#include "support/Eventually.h"
#include "support/FakeTextRecognizer.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/XTestClient.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/capture/MeasureOverlayController.h"
#include "tools/capture/MeasureOverlayView.h"
#include "tools/capture/MeasureTool.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Key codes as the X server numbers them, not characters; XTestClient::tap() gets them unchanged.
// kXEscape ends an overlay and kXA is the key typed afterwards to see who has the keyboard.
constexpr quint8 kXA = 38;
constexpr quint8 kXEscape = 9;

enum class Overlay { capture, ruler, picker };
enum class Ending { escape, drag, click };

ClientWindow::Options at(const QRect& rect) {
    ClientWindow::Options options;
    options.rect = rect;
    return options;
}

// Two programs' windows side by side: B is active, the pointer rests over A.
class ScreenOverlayFocusX11Test : public ::testing::Test {
protected:
    // Neither window can be activated dependably before the window manager has taken it over, so
    // the test body starts only once both are managed. A failed assertion here keeps the body from
    // running.
    void SetUp() override {
        ASSERT_TRUE(x.isConnected()) << "no X display";
        ASSERT_TRUE(a.waitUntilManaged());
        ASSERT_TRUE(b.waitUntilManaged());
    }

    // The ruler and the picker share the measure tool's controller, so both read the same list.
    // The test takes an empty list as the sign that an overlay has ended.
    QList<MeasureOverlayView*> overlays(Overlay overlay) {
        return overlay == Overlay::capture ? app.captureText().selector().overlays()
                                           : app.measure().overlay().windows();
    }
    // The callbacks drop their results: only the keyboard focus afterwards matters here, not what
    // was measured or picked.
    void start(Overlay overlay) {
        switch (overlay) {
        case Overlay::capture:
            return app.captureText().capture();
        case Overlay::ruler:
            return app.measure().overlay().show([](double, double) {});
        case Overlay::picker:
            return app.measure().overlay().pickColor([](std::optional<QColor>) {});
        }
    }
    // Asks the X server itself on each call instead of trusting Qt's idea of the focus. The reply
    // is allocated by xcb and must be freed by the caller; without a reply the result is XCB_NONE.
    xcb_window_t inputFocus() {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(x.connection(), xcb_get_input_focus(x.connection()), nullptr);
        const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }
    // An overlay holds the keyboard.
    bool overlayHasTheKeyboard(Overlay overlay) {
        // Any one of the overlay's windows may hold the keyboard. isVisible() is tested first
        // because winId() would create a native window for a view that has none yet.
        return eventually([&] {
            const QList<MeasureOverlayView*> shown = overlays(overlay);
            return std::any_of(shown.cbegin(), shown.cend(), [&](MeasureOverlayView* view) {
                return view->isVisible() && xcb_window_t(view->winId()) == inputFocus();
            });
        });
    }
    void end(Ending ending, QPoint overA) {
        switch (ending) {
        case Ending::escape:
            return x.tap({}, kXEscape);
        case Ending::drag:
            // With A at its requested place the centre is (299, 349), so the drag runs from (239,
            // 289) through (279, 329) to the centre. It stays inside A all the way, and the
            // pointer ends where it rested before.
            x.movePointer(overA.x() - 60, overA.y() - 60);
            x.pressButton(1);
            x.movePointer(overA.x() - 20, overA.y() - 20);
            x.movePointer(overA.x(), overA.y());
            return x.releaseButton(1);
        case Ending::click:
            // Clicks where the pointer already is, so the caller must have moved it over A first.
            x.pressButton(1);
            return x.releaseButton(1);
        }
    }

    TempLogFolder logs;
    TestPorts fakes;
    X11ScreenAccess access;
    QtScreenGrabber grabber;
    FakeTextRecognizer recognizer;
    // AppState works with the ports, screen access, grabber and recogniser declared above it.
    // Members are destroyed in reverse order, so those must stay above it to outlive it.
    AppState app{fakes.portsWithScreen(access, grabber, recognizer)};
    XTestClient x;
    // A covers x 100 to 499 and B 800 to 1199, so a pointer over A can never be over B as well.
    ClientWindow a{at(QRect(100, 200, 400, 300))};
    ClientWindow b{at(QRect(800, 200, 400, 300))};
};

TEST_F(ScreenOverlayFocusX11Test, TypingAfterAnOverlayReachesTheWindowThatWasActive) {
    const struct {
        const char* name;
        Overlay overlay;
        Ending ending;
    } cases[] = {
        {"capture, Escape", Overlay::capture, Ending::escape},
        {"capture, drag", Overlay::capture, Ending::drag},
        {"ruler, Escape", Overlay::ruler, Ending::escape},
        {"ruler, drag", Overlay::ruler, Ending::drag},
        {"picker, click", Overlay::picker, Ending::click},
        {"picker, Escape", Overlay::picker, Ending::escape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From A, so that the manager really hands B the focus, whatever the last case left.
        ASSERT_TRUE(a.activate());
        ASSERT_TRUE(b.activate());
        // The pointer waits over the window that is not active. If the focus went to whatever lies
        // under the pointer when the overlay closes, the key would land in A and the check on A's
        // count would show it.
        const QPoint overA = a.clientRect().center();
        x.movePointer(overA.x(), overA.y());
        // The windows live through all the cases and their counts go on growing, so each case
        // compares with the counts at its own start.
        const int typedInA = a.keyPresses();
        const int typedInB = b.keyPresses();

        start(c.overlay);
        ASSERT_TRUE(overlayHasTheKeyboard(c.overlay));
        end(c.ending, overA);
        // The key may be typed only after the overlay's windows are gone; before that the overlay
        // itself could still take it.
        ASSERT_TRUE(eventually([&] { return overlays(c.overlay).isEmpty(); }));
        // A capture that ended in a drag stays open until the recogniser replies, and the fake
        // replies when told to. The wait below keeps a running capture from reaching into the next
        // case.
        recognizer.answer();
        ASSERT_TRUE(eventually([&] { return !app.captureText().isCapturing(); }));

        x.tap({}, kXA);
        EXPECT_TRUE(eventually([&] { return b.keyPresses() == typedInB + 1; }))
            << "X focus 0x" << std::hex << inputFocus() << ", B is 0x" << b.id() << ", A is 0x" << a.id();
        // Checked after B's key press has been waited for, so that the typed key has had time to
        // arrive.
        EXPECT_EQ(a.keyPresses(), typedInA);
        // Carries out pending deleteLater() calls, which can stay queued while no event loop runs
        // around the test, so that one case's widgets do not live on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
