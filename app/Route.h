#pragma once

#include "app/ToolID.h"

// The page shown in the panel: the dashboard, the settings page or one tool's page.
class Route {
public:
    enum class Kind { dashboard, settings, tool };

    static Route dashboard() { return Route(Kind::dashboard, ToolID::keepAwake); }
    static Route settings() { return Route(Kind::settings, ToolID::keepAwake); }
    static Route tool(ToolID id) { return Route(Kind::tool, id); }

    Kind kind() const { return m_kind; }
    // Meaningful only for Kind::tool.
    ToolID toolID() const { return m_tool; }

    friend bool operator==(const Route& a, const Route& b) {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::tool || a.m_tool == b.m_tool);
    }

private:
    Route(Kind kind, ToolID tool)
        : m_kind(kind)
        , m_tool(tool) {}

    Kind m_kind;
    ToolID m_tool;
};

inline size_t qHash(const Route& route, size_t seed = 0) {
    const int tool = route.kind() == Route::Kind::tool ? static_cast<int>(route.toolID()) : -1;
    return qHashMulti(seed, static_cast<int>(route.kind()), tool);
}
