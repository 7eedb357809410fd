#pragma once

// XWayland follows the pointer only over X windows. Once the pointer leaves them for a native Wayland
// window or the shell's own, it keeps reporting the last place it saw there and puts the pointer on
// the root window, which it never shows.
namespace XWaylandPointer {

// Whether the application runs on XWayland and the pointer is over none of its windows; false on an
// X server, whose root window the pointer can be on, and without X11.
bool isOutOfSight();

} // namespace XWaylandPointer
