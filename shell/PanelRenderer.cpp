/*
 * Sets the route before it builds a RootView, since that view picks its page from the route, then
 * sizes the hidden widget to the page and grabs it. The route stays set afterwards. Names become
 * routes here too.
 */
#include "shell/PanelRenderer.h"

#include "app/AppState.h"
#include "shell/RootView.h"

#include <QLayout>

QImage renderPanel(AppState& app, const Route& route) {
    app.setRoute(route);
    RootView root(app);
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.setFixedWidth(360);
    root.show();
    root.setFixedHeight(root.fittingHeight(360));
    root.layout()->activate();
    return root.grab().toImage();
}

std::optional<Route> routeFromName(const QString& name) {
    if (name == QLatin1String("dashboard"))
        return Route::dashboard();
    if (name == QLatin1String("settings"))
        return Route::settings();
    if (const std::optional<ToolID> kind = toolIDFromRawValue(name))
        return Route::tool(*kind);
    return std::nullopt;
}
