#include "platform/x11/X11WorkArea.h"

#include "platform/x11/X11Connection.h"

#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Interned once: the poll of the notch asks for the work area several times a second.
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    static QHash<QByteArray, xcb_atom_t> interned;
    if (const auto found = interned.constFind(name); found != interned.constEnd())
        return *found;
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()),
                              nullptr),
        &free);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    interned.insert(name, value);
    return value;
}

xcb_window_t defaultRoot(xcb_connection_t* c) {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; it.rem && screen > 0; --screen)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : XCB_NONE;
}

xcb_get_property_cookie_t askRootCardinals(xcb_connection_t* c, xcb_window_t root, const QByteArray& name) {
    return xcb_get_property(c, 0, root, atom(c, name), XCB_ATOM_CARDINAL, 0, 1024);
}

// A CARDINAL list on the root window; empty where it is not set.
QList<quint32> rootCardinals(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &free);
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    return QList<quint32>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

QList<QRect> rects(const QList<quint32>& values, qsizetype first = 0, qsizetype count = -1) {
    QList<QRect> result;
    for (qsizetype i = first * 4; i + 3 < values.size() && (count < 0 || result.size() < count); i += 4)
        result.append(QRect(int(values[i]), int(values[i + 1]), int(values[i + 2]), int(values[i + 3])));
    return result;
}

// The monitor's share of the areas a window manager lists: the one inside the monitor, else the
// first cut to it; none when no area touches it.
QRect pick(const QList<QRect>& areas, const QRect& monitor) {
    for (const QRect& area : areas) {
        if (!area.isEmpty() && monitor.contains(area))
            return area;
    }
    for (const QRect& area : areas) {
        if (area.intersects(monitor))
            return area.intersected(monitor);
    }
    return {};
}

// The window manager's areas for the desktop in use, in native pixels; asked all at once, in one
// round trip on the first desktop.
QRect nativeWorkArea(xcb_connection_t* c, const QRect& monitor) {
    const xcb_window_t root = defaultRoot(c);
    if (root == XCB_NONE)
        return {};
    const xcb_get_property_cookie_t desktopCookie = askRootCardinals(c, root, "_NET_CURRENT_DESKTOP");
    const xcb_get_property_cookie_t firstCookie = askRootCardinals(c, root, "_GTK_WORKAREAS_D0");
    const xcb_get_property_cookie_t wholeCookie = askRootCardinals(c, root, "_NET_WORKAREA");
    const quint32 desktop = rootCardinals(c, desktopCookie).value(0);
    const QList<quint32> first = rootCardinals(c, firstCookie);
    const QList<quint32> whole = rootCardinals(c, wholeCookie);
    const QList<quint32> perMonitor =
        desktop == 0
            ? first
            : rootCardinals(c, askRootCardinals(c, root, "_GTK_WORKAREAS_D" + QByteArray::number(desktop)));
    const QRect area = pick(rects(perMonitor), monitor);
    return area.isEmpty() ? pick(rects(whole, desktop, 1), monitor) : area;
}

} // namespace

namespace X11WorkArea {

QRect of(const QScreen& screen) {
    const QRect available = screen.availableGeometry();
    xcb_connection_t* c = x11Connection();
    // With one screen Qt reads the window manager's work area itself.
    if (!c || available != screen.geometry() || !screen.handle() || QGuiApplication::screens().size() < 2)
        return available;
    const QRect native = screen.handle()->geometry();
    const QRect area = nativeWorkArea(c, native);
    if (area.isEmpty())
        return available;
    // Qt's logical pixels keep the screen's origin and divide the rest by its ratio.
    const double ratio = screen.devicePixelRatio();
    const QPointF offset = QPointF(area.topLeft() - native.topLeft()) / ratio;
    return QRectF(QPointF(screen.geometry().topLeft()) + offset, QSizeF(area.size()) / ratio)
        .toAlignedRect()
        .intersected(screen.geometry());
}

} // namespace X11WorkArea
