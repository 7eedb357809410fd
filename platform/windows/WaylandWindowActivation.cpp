/*
 * Spends the activation token from the environment on a window's surface through Qt's own Wayland
 * connection. The first activation that finds a token looks up the compositor's activation global
 * in one blocking round trip, and the result, found or not, is kept for later calls.
 */
#include "platform/windows/WaylandWindowActivation.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <xdg-activation-v1-client-protocol.h>

#include <cstring>

namespace {

const char* const kTokenVariable = "XDG_ACTIVATION_TOKEN";

wl_display* waylandDisplay() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || QGuiApplication::platformName() != QLatin1String("wayland"))
        return nullptr;
    return static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        *static_cast<xdg_activation_v1**>(data) = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void withdrawn(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {announced, withdrawn};

} // namespace

WaylandWindowActivation::~WaylandWindowActivation() {
    // The proxy belongs to Qt's connection, so it is destroyed only while Qt still offers the
    // display.
    if (m_activation && waylandDisplay())
        xdg_activation_v1_destroy(m_activation);
}

xdg_activation_v1* WaylandWindowActivation::activation() {
    if (m_looked)
        return m_activation;
    // Set before the lookup, so a failed one is not repeated.
    m_looked = true;
    wl_display* display = waylandDisplay();
    if (!display)
        return nullptr;
    // A queue of its own, so the round trip dispatches nothing of Qt's.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    // The registry inherits this queue from the wrapper at creation, leaving no moment when its
    // events could land on the default queue.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(registry, &kRegistryListener, &m_activation);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    // The bound object inherited the private queue too and must leave it before the queue is
    // destroyed.
    if (m_activation)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(m_activation), nullptr);
    wl_event_queue_destroy(queue);
    return m_activation;
}

bool WaylandWindowActivation::activate(QWindow& window) {
    const QByteArray token = qgetenv(kTokenVariable);
    if (token.isEmpty() || !activation())
        return false;
    auto* surface = static_cast<wl_surface*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", &window));
    if (!surface)
        return false;
    // Removed only once a surface exists: the earlier returns keep the token for another attempt.
    qunsetenv(kTokenVariable);
    xdg_activation_v1_activate(m_activation, token.constData(), surface);
    wl_display_flush(waylandDisplay());
    return true;
}
