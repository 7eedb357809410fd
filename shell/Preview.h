#pragma once

#include "app/Route.h"

#include <QProcessEnvironment>

#include <optional>

// QUINBLE_PREVIEW=1 shows the panel in an ordinary 360 × 820 window; QUINBLE_PREVIEW_ROUTE picks its page.
bool previewEnabled(const QProcessEnvironment& env);
// The first page asked for, or nothing when the variable is absent or names no previewable page.
std::optional<Route> previewRoute(const QProcessEnvironment& env);
