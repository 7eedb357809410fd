#pragma once

#include "app/Route.h"

#include <QImage>
#include <QString>

#include <optional>

class AppState;

// Draws the panel off screen, as it shows the given route, for the render program and the tests.
// Sets the app model's route.
QImage renderPanel(AppState& app, const Route& route);

// "dashboard", "settings" or a tool's raw value.
std::optional<Route> routeFromName(const QString& name);
