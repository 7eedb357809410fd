#pragma once

#include <QElapsedTimer>
#include <QPoint>

#include <optional>

// XWayland follows the pointer only over X windows: over a native Wayland window or the shell's own
// it tells an X client nothing, not even that the pointer left, and reports the last place it saw.
// The desktop's idle time still counts every move: input the desktop saw while XWayland saw the
// pointer stand still went to a window that is not an X client's.
class XWaylandPointerWatch {
public:
    // Whether, since the last call, the pointer XWayland reports stood still at `pointer` while the
    // desktop saw input. False on the first call, outside XWayland and where the desktop keeps no
    // idle time.
    bool movedOutOfSight(QPoint pointer);
    // The next call starts afresh.
    void reset() { m_last.reset(); }

private:
    std::optional<QPoint> m_last;
    QElapsedTimer m_sinceLast;
};
