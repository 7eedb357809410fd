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

// What the model ports answer when the models module cannot be loaded.
inline QString localModelsUnavailable() {
    return QStringLiteral("Local models are not available on this system.");
}
