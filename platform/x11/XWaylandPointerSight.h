#pragma once

#include <QPoint>

#include <optional>

// XWayland follows the pointer only over X windows. Once the pointer leaves them for a native Wayland
// window or the shell's own, it keeps reporting the last place it saw there and puts the pointer on
// its root window, which it never shows; the next change to its windows places the pointer in
// whichever of them lies at that place.
class XWaylandPointerSight {
public:
    // Whether the pointer is at `pointer`, the place XWayland reports now: false from the moment
    // XWayland puts it on its root window until it reports another place. Always true on an X server
    // and without X11.
    bool sees(QPoint pointer);

private:
    std::optional<QPoint> m_lostAt;
};
