#include "platform/windows/EwmhWindowFrames.h"

#include "platform/x11/X11Connection.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <xcb/randr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&free)>;

// WM_NORMAL_HINTS flags and the field positions of its 18 words.
constexpr quint32 kMinSize = 1u << 4;
constexpr quint32 kMaxSize = 1u << 5;
constexpr quint32 kResizeIncrement = 1u << 6;
constexpr quint32 kBaseSize = 1u << 8;

// The window manager restores a window within a few event-loop turns, a busy one within a second or
// two; a hung one is not awaited.
constexpr int kRestoreWaitMs = 2000;
// How long a restored window that has moved may still get its new frame; one that keeps its frame
// costs this much once.
constexpr int kFrameSettleMs = 250;

QList<WindowFrames::WindowId> qtWindows() {
    QList<WindowFrames::WindowId> ids;
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle())
            ids.append(window->winId());
    }
    return ids;
}

QMargins margins(const QList<quint32>& values) {
    // left, right, top, bottom, as EWMH orders them.
    if (values.size() < 4)
        return {};
    return {static_cast<int>(values[0]), static_cast<int>(values[2]), static_cast<int>(values[1]),
            static_cast<int>(values[3])};
}

} // namespace

EwmhWindowFrames::EwmhWindowFrames(std::function<QList<WindowId>()> ownWindows)
    : m_ownWindows(ownWindows ? std::move(ownWindows) : qtWindows) {}

EwmhWindowFrames::~EwmhWindowFrames() {
    if (m_ewmhReady)
        xcb_ewmh_connection_wipe(&m_ewmh);
}

// Atoms are interned on first use, not at start-up.
bool EwmhWindowFrames::connect() {
    if (m_ewmhReady)
        return true;
    m_connection = x11Connection();
    if (!m_connection)
        return false;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
    if (!xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr))
        return false;
    m_ewmhReady = true;
    // Qt works on the display's first screen; multi-head setups are one screen split in monitors.
    m_screenNumber = 0;
    m_root = m_ewmh.screens[m_screenNumber]->root;
    static const char kGtk[] = "_GTK_FRAME_EXTENTS";
    XcbReply<xcb_intern_atom_reply_t> gtk{
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof kGtk - 1, kGtk), nullptr),
        &free};
    if (gtk)
        m_gtkFrameExtents = gtk->atom;
    return true;
}

QList<xcb_atom_t> EwmhWindowFrames::atoms(xcb_window_t window, xcb_atom_t property) {
    const QList<quint32> values = cardinals(window, property, XCB_ATOM_ATOM);
    return {values.begin(), values.end()};
}

QList<quint32> EwmhWindowFrames::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    XcbReply<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, property, type, 0, 4096), nullptr),
        &free};
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return QList<quint32>(values, values + count);
}

bool EwmhWindowFrames::supports(xcb_atom_t atom) {
    return atoms(m_root, m_ewmh._NET_SUPPORTED).contains(atom);
}

std::optional<WindowFrames::WindowId> EwmhWindowFrames::frontWindow() {
    if (!connect())
        return std::nullopt;
    const QList<quint32> active = cardinals(m_root, m_ewmh._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW);
    if (active.isEmpty() || active.first() == XCB_NONE)
        return std::nullopt;
    // A manager may leave the property on a window that has gone (openbox does when the last one
    // closes): only a window it still manages counts.
    if (!cardinals(m_root, m_ewmh._NET_CLIENT_LIST, XCB_ATOM_WINDOW).contains(active.first()))
        return std::nullopt;
    const QList<WindowId> own = m_ownWindows();
    if (!own.contains(active.first()))
        return isApplicationWindow(active.first()) ? std::optional<WindowId>(active.first()) : std::nullopt;
    // Our own panel is active because it was clicked: the user means the window under it.
    const QList<quint32> stacking = cardinals(m_root, m_ewmh._NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW);
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        if (own.contains(*it) || !isApplicationWindow(*it))
            continue;
        if (atoms(*it, m_ewmh._NET_WM_STATE).contains(m_ewmh._NET_WM_STATE_HIDDEN))
            continue;
        return *it;
    }
    return std::nullopt;
}

// The desktop's background, its panels, splashes and notifications are active too after a click on
// them, but they are no window the user works in. A window without a type is an ordinary one.
bool EwmhWindowFrames::isApplicationWindow(xcb_window_t window) {
    const QList<xcb_atom_t> types = atoms(window, m_ewmh._NET_WM_WINDOW_TYPE);
    return types.isEmpty() || types.contains(m_ewmh._NET_WM_WINDOW_TYPE_NORMAL) ||
           types.contains(m_ewmh._NET_WM_WINDOW_TYPE_DIALOG);
}

std::optional<QRect> EwmhWindowFrames::clientRect(xcb_window_t window) {
    XcbReply<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr), &free};
    XcbReply<xcb_translate_coordinates_reply_t> origin{
        xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr),
        &free};
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

EwmhWindowFrames::Chrome EwmhWindowFrames::chrome(xcb_window_t window) {
    Chrome result;
    result.frame = margins(cardinals(window, m_ewmh._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL));
    if (m_gtkFrameExtents != XCB_NONE)
        result.shadow = margins(cardinals(window, m_gtkFrameExtents, XCB_ATOM_CARDINAL));
    return result;
}

std::optional<QPointF> EwmhWindowFrames::position(WindowId window) {
    if (!connect())
        return std::nullopt;
    const std::optional<QRect> client = clientRect(static_cast<xcb_window_t>(window));
    if (!client)
        return std::nullopt;
    const QRect visible = client->marginsAdded(chrome(static_cast<xcb_window_t>(window)).visible());
    return QPointF(visible.topLeft() - primaryOrigin());
}

QList<EwmhWindowFrames::Monitor> EwmhWindowFrames::monitors() {
    QList<Monitor> result;
    XcbReply<xcb_randr_get_monitors_reply_t> reply{
        xcb_randr_get_monitors_reply(m_connection, xcb_randr_get_monitors(m_connection, m_root, 1), nullptr),
        &free};
    if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            result.append(
                {QRect(it.data->x, it.data->y, it.data->width, it.data->height), it.data->primary != 0});
        }
    }
    if (result.isEmpty()) {
        const xcb_screen_t* screen = m_ewmh.screens[m_screenNumber];
        result.append({QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels), true});
    }
    return result;
}

QRect EwmhWindowFrames::primaryRect() {
    const QList<Monitor> all = monitors();
    for (const Monitor& monitor : all) {
        if (monitor.primary)
            return monitor.rect;
    }
    return all.first().rect;
}

QRect EwmhWindowFrames::workArea() {
    const xcb_screen_t* screen = m_ewmh.screens[m_screenNumber];
    const QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const QList<quint32> desktop = cardinals(m_root, m_ewmh._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL);
    const QList<quint32> areas = cardinals(m_root, m_ewmh._NET_WORKAREA, XCB_ATOM_CARDINAL);
    const qsizetype index = desktop.isEmpty() ? 0 : static_cast<qsizetype>(desktop.first()) * 4;
    if (areas.size() < index + 4)
        return whole;
    return QRect(static_cast<int>(areas[index]), static_cast<int>(areas[index + 1]),
                 static_cast<int>(areas[index + 2]), static_cast<int>(areas[index + 3]));
}

QPoint EwmhWindowFrames::primaryOrigin() {
    if (!connect())
        return {};
    return primaryRect().topLeft();
}

QList<WindowFrames::Screen> EwmhWindowFrames::screens() {
    if (!connect())
        return {};
    const QList<Monitor> all = monitors();
    QRect primary = all.first().rect;
    for (const Monitor& monitor : all) {
        if (monitor.primary)
            primary = monitor.rect;
    }
    const QRect area = workArea();
    // y up, with the primary monitor's bottom-left corner at the origin.
    const auto global = [&primary](const QRect& rect) {
        return QRectF(rect.x() - primary.x(), primary.y() + primary.height() - (rect.y() + rect.height()),
                      rect.width(), rect.height());
    };
    QList<Screen> result;
    for (const Monitor& monitor : all) {
        const QRect visible = monitor.rect.intersected(area);
        result.append({global(monitor.rect), global(visible.isEmpty() ? monitor.rect : visible)});
    }
    return result;
}

std::optional<WindowFrames::Screen> EwmhWindowFrames::mainScreen() {
    const QList<Screen> all = screens();
    if (all.isEmpty())
        return std::nullopt;
    for (const Screen& screen : all) {
        if (screen.frame.topLeft() == QPointF(0, 0))
            return screen;
    }
    return all.first();
}

SizeHints EwmhWindowFrames::sizeHints(xcb_window_t window) {
    SizeHints hints;
    const QList<quint32> words = cardinals(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    if (words.size() < 15)
        return hints;
    const quint32 flags = words[0];
    const auto size = [&words](int at) {
        return QSize(static_cast<int>(words[at]), static_cast<int>(words[at + 1]));
    };
    if (flags & kMinSize)
        hints.minimum = size(5);
    if (flags & kMaxSize)
        hints.maximum = size(7);
    if ((flags & kResizeIncrement) && words[9] > 0 && words[10] > 0)
        hints.increment = size(9);
    if (words.size() >= 17 && (flags & kBaseSize))
        hints.base = size(15);
    // Each of base and minimum stands in for the other where it is missing.
    if (!(flags & kBaseSize))
        hints.base = hints.minimum;
    if (!(flags & kMinSize))
        hints.minimum = hints.base;
    return hints;
}

// A maximized window ignores moves (and has other extents): it is restored first.
bool EwmhWindowFrames::dropMaximized(xcb_window_t window) {
    const auto maximized = [this, window] {
        const QList<xcb_atom_t> state = atoms(window, m_ewmh._NET_WM_STATE);
        return state.contains(m_ewmh._NET_WM_STATE_MAXIMIZED_VERT) ||
               state.contains(m_ewmh._NET_WM_STATE_MAXIMIZED_HORZ);
    };
    if (!maximized())
        return true;
    const QMargins maximizedFrame = chrome(window).frame;
    const std::optional<QRect> maximizedRect = clientRect(window);
    xcb_ewmh_request_change_wm_state(&m_ewmh, m_screenNumber, window, XCB_EWMH_WM_STATE_REMOVE,
                                     m_ewmh._NET_WM_STATE_MAXIMIZED_VERT, m_ewmh._NET_WM_STATE_MAXIMIZED_HORZ,
                                     XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    xcb_flush(m_connection);
    // The move is worked out from the frame, so it must be the restored window's. The manager sets the
    // state first; the frame, the place and the size follow (a busy one with time between them, and
    // the frame property may come after the move).
    const QDeadlineTimer deadline(kRestoreWaitMs);
    std::optional<QDeadlineTimer> settle;
    while (!deadline.hasExpired()) {
        if (!maximized()) {
            if (chrome(window).frame != maximizedFrame)
                return true;
            if (clientRect(window) != maximizedRect) {
                // A window without a frame keeps none; one with a frame may still get its new one.
                if (maximizedFrame.isNull() || (settle && settle->hasExpired()))
                    return true;
                if (!settle)
                    settle = QDeadlineTimer(kFrameSettleMs);
            }
        }
        QThread::msleep(5);
    }
    return false;
}

void EwmhWindowFrames::setFrame(WindowId id, const QRectF& frame, Qt::Edges pin, const QRectF& bounds) {
    if (!connect())
        return;
    const auto window = static_cast<xcb_window_t>(id);
    if (atoms(window, m_ewmh._NET_WM_STATE).contains(m_ewmh._NET_WM_STATE_FULLSCREEN))
        return;
    dropMaximized(window);
    const QPoint origin = primaryOrigin();
    // Edges are rounded, not sizes, so that neighbouring zones meet without a gap or an overlap.
    const auto native = [&origin](const QRectF& rect) {
        const int left = static_cast<int>(std::lround(rect.left())) + origin.x();
        const int top = static_cast<int>(std::lround(rect.top())) + origin.y();
        const int right = static_cast<int>(std::lround(rect.left() + rect.width())) + origin.x();
        const int bottom = static_cast<int>(std::lround(rect.top() + rect.height())) + origin.y();
        return QRect(QPoint(left, top), QSize(right - left, bottom - top));
    };
    const Chrome parts = chrome(window);
    const QMargins visible = parts.visible();
    const QSize extra(visible.left() + visible.right(), visible.top() + visible.bottom());
    // The client's limits, taken over to its visible frame.
    SizeHints hints = sizeHints(window);
    hints.minimum += extra;
    hints.base += extra;
    if (hints.maximum.width() > 0)
        hints.maximum.rwidth() += extra.width();
    if (hints.maximum.height() > 0)
        hints.maximum.rheight() += extra.height();
    const QRect target = fitFrame(native(frame), hints, pin, native(bounds));
    const QSize client = target.size() - extra;
    if (client.width() < 1 || client.height() < 1)
        return;
    // North-west gravity places the outer corner of the manager's frame.
    const QPoint outer = target.topLeft() - QPoint(parts.shadow.left(), parts.shadow.top());
    if (supports(m_ewmh._NET_MOVERESIZE_WINDOW)) {
        const auto flags = static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
            XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH |
            XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
        xcb_ewmh_request_moveresize_window(
            &m_ewmh, m_screenNumber, window, XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, flags,
            static_cast<quint32>(outer.x()), static_cast<quint32>(outer.y()),
            static_cast<quint32>(client.width()), static_cast<quint32>(client.height()));
    } else {
        const quint32 values[] = {static_cast<quint32>(outer.x() + parts.frame.left()),
                                  static_cast<quint32>(outer.y() + parts.frame.top()),
                                  static_cast<quint32>(client.width()),
                                  static_cast<quint32>(client.height())};
        xcb_configure_window(m_connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    }
    xcb_flush(m_connection);
}
