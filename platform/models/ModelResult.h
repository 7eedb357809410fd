#pragma once

#include <QString>

#include <optional>
#include <utility>

// A value, or the user-facing description of why there is none.
template <typename T> struct ModelResult {
    std::optional<T> value;
    QString error;

    static ModelResult success(T v) { return {std::optional<T>(std::move(v)), {}}; }
    static ModelResult failure(QString description) { return {std::nullopt, std::move(description)}; }
    explicit operator bool() const { return value.has_value(); }
};

// What the chat adapters answer while the chat engine is not part of the application.
inline QString localModelsUnavailable() {
    return QStringLiteral("Local chat models are not available on this system.");
}
