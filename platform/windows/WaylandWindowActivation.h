#pragma once

#include "platform/windows/WindowActivation.h"

struct xdg_activation_v1;

// xdg-activation on the application's own Wayland connection: the token from XDG_ACTIVATION_TOKEN
// (the launcher's, or one a later launch handed on) activates the window's surface, and is then
// removed from the environment. Elsewhere (X11) it does nothing.
class WaylandWindowActivation : public WindowActivation {
public:
    WaylandWindowActivation() = default;
    ~WaylandWindowActivation() override;
    WaylandWindowActivation(const WaylandWindowActivation&) = delete;
    WaylandWindowActivation& operator=(const WaylandWindowActivation&) = delete;

    bool activate(QWindow& window) override;

private:
    // Bound on first use; null where the compositor offers no xdg-activation.
    xdg_activation_v1* activation();

    xdg_activation_v1* m_activation = nullptr;
    bool m_looked = false;
};
