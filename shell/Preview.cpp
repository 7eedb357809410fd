/*
 * Reads the preview's settings from the environment it is handed, so a caller can pass a made-up
 * one. Only the exact value 1 turns the preview on.
 */
#include "shell/Preview.h"

bool previewEnabled(const QProcessEnvironment& env) {
    return env.contains("QUINBLE_PREVIEW") && env.value("QUINBLE_PREVIEW") == "1";
}

std::optional<Route> previewRoute(const QProcessEnvironment& env) {
    if (!env.contains("QUINBLE_PREVIEW_ROUTE"))
        return std::nullopt;
    const QString value = env.value("QUINBLE_PREVIEW_ROUTE");
    if (value == "settings")
        return Route::settings();
    // Each name here must also be a tool's raw value, because the result is dereferenced
    // unchecked.
    for (const char* name : {"smartNotes", "compress", "devices", "calculator", "notch"}) {
        if (value == QLatin1String(name))
            return Route::tool(*toolIDFromRawValue(value));
    }
    return std::nullopt;
}
