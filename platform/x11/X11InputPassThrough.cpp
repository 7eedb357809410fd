/*
 * Switches a native window between taking input and letting it through, by two independent means.
 * The XFixes input shape decides where the pointer hits the window, and the input field of
 * WM_HINTS tells the manager whether to offer it the keyboard. Both are queued on the connection
 * and flushed together at the end.
 */
#include "platform/x11/X11InputPassThrough.h"

#include "platform/x11/X11Connection.h"

#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// WM_HINTS: flags, input, then seven fields this leaves alone.
constexpr uint32_t kInputHint = 1;
constexpr int kHintsFields = 9;

// An empty shape, or none: the window's own area, whatever size it takes later.
void setInputShape(xcb_connection_t* c, xcb_window_t window, bool empty) {
    if (!empty) {
        xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
        return;
    }
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, region);
    // Requests run in order, so the shape is already set when the region goes; the window does not
    // depend on the region afterwards.
    xcb_xfixes_destroy_region(c, region);
}

void setInputHint(xcb_connection_t* c, xcb_window_t window, bool acceptsFocus) {
    std::array<uint32_t, kHintsFields> hints{};
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintsFields),
            nullptr),
        &free);
    if (reply && reply->format == 32) {
        // The length comes in bytes: 36 / 4 gives all nine fields. A shorter list fills what it
        // has and the rest stays zero; the cap keeps the copy inside the array.
        const int length = std::min(xcb_get_property_value_length(reply.get()) / 4, kHintsFields);
        std::memcpy(hints.data(), xcb_get_property_value(reply.get()), size_t(length) * 4);
    }
    // The flag marks the input field as valid. It is added to the flags read above, so icon, group
    // and other hints survive the rewrite.
    hints[0] |= kInputHint;
    hints[1] = acceptsFocus ? 1 : 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        kHintsFields, hints.data());
}

} // namespace

namespace X11InputPassThrough {

void set(QWindow* window, bool through) {
    xcb_connection_t* c = x11Connection();
    if (!c || !window || !window->handle())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    setInputShape(c, id, through);
    setInputHint(c, id, !through);
    xcb_flush(c);
}

} // namespace X11InputPassThrough
