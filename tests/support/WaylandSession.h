/*
 * Saves each listed environment variable before overwriting it and puts the saved values back on
 * destruction, so code run while the object lives sees a Wayland session.
 */
#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

// Sets the session's variables as a GNOME Wayland session has them, for the life of the object.
class WaylandSession {
public:
    WaylandSession() {
        for (const auto& [name, value] : kVariables) {
            m_saved.append({name, qgetenv(name)});
            qputenv(name, value);
        }
    }
    ~WaylandSession() {
        for (const auto& [name, value] : m_saved) {
            // A null value marks a variable that was not set before; one that was set but empty is
            // not null and is set again.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

private:
    static constexpr std::pair<const char*, const char*> kVariables[] = {{"WAYLAND_DISPLAY", "wayland-0"},
                                                                         {"XDG_SESSION_TYPE", "wayland"}};
    QList<std::pair<const char*, QByteArray>> m_saved;
};
