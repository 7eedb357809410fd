/*
 * Grabs every screen after the windows that close for a grab have left it. The grab method notes
 * the visible windows, runs the hook and passes on those that went away; waitUntilUnmapped polls
 * the X server about them through timers, and grabScreens then takes the pictures for the
 * callback. The timers belong to the grabber, so destroying it during the wait means the callback
 * never runs.
 */
#include "platform/screen/QtScreenGrabber.h"

#include "platform/x11/X11Connection.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

constexpr int kPollMs = 10;
// With 10 ms between polls this bounds the wait to about a second; the grab then goes ahead even
// if a window is still mapped.
constexpr int kMaxTries = 100;
// After the unmap the windows below repaint what a closed window covered.
constexpr int kRepaintMs = 60;

bool isMapped(xcb_connection_t* connection, quint32 window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    // No reply, as for a window already destroyed, counts as unmapped.
    const bool mapped = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return mapped;
}

} // namespace

QtScreenGrabber::QtScreenGrabber(QObject* parent)
    : QObject(parent) {}

void QtScreenGrabber::setBeforeGrab(std::function<void()> close) {
    m_beforeGrab = std::move(close);
}

// Every other window stays where it is and is in the picture, as the user sees it.
void QtScreenGrabber::grab(std::function<void(QList<ScreenPicture>)> done) {
    // The native ids are read before the hook runs, because a window it deletes can't be asked
    // afterwards; the QPointer then reads null.
    QList<std::pair<QPointer<QWindow>, quint32>> shown;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            shown.append({window, quint32(window->winId())});
    }
    if (m_beforeGrab)
        m_beforeGrab();
    QList<quint32> closed;
    for (const auto& [window, id] : shown) {
        if (!window || !window->isVisible())
            closed.append(id);
    }
    waitUntilUnmapped(closed, kMaxTries, std::move(done));
}

void QtScreenGrabber::waitUntilUnmapped(QList<quint32> windows, int triesLeft,
                                        std::function<void(QList<ScreenPicture>)> done) {
    xcb_connection_t* connection = x11Connection();
    bool anyMapped = false;
    for (quint32 window : windows)
        anyMapped = anyMapped || (connection && isMapped(connection, window));
    if (anyMapped && triesLeft > 0) {
        QTimer::singleShot(kPollMs, this, [this, windows, triesLeft, done = std::move(done)]() mutable {
            waitUntilUnmapped(windows, triesLeft - 1, std::move(done));
        });
        return;
    }
    // Even with nothing to wait for, the zero timer goes through the event loop, so the callback
    // never runs inside grab.
    QTimer::singleShot(windows.isEmpty() ? 0 : kRepaintMs, this,
                       [done = std::move(done)] { done(grabScreens()); });
}

QList<ScreenPicture> QtScreenGrabber::grabScreens() {
    QList<ScreenPicture> pictures;
    for (QScreen* screen : QGuiApplication::screens()) {
        QImage image = screen->grabWindow(0).toImage();
        // One failed screen discards the pictures already taken, so a caller never gets a partial
        // set.
        if (image.isNull())
            return {};
        // The scale travels beside the image instead: a 1920x1080 screen at ratio 2 gives
        // 3840x2160 pixels with image ratio 1 and devicePixelRatio 2.
        image.setDevicePixelRatio(1.0);
        pictures.append({screen, image.convertToFormat(QImage::Format_RGB32), screen->devicePixelRatio()});
    }
    return pictures;
}
