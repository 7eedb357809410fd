#pragma once

#include <QString>

#include <optional>

namespace MediaConverter {

// The engine's own failures; a library's error is passed on as its text instead.
enum class ConvertError { unreadable, exportFailed, writeFailed };

// Why a conversion ended without an output. Nothing of it is left on disk.
struct Failure {
    // None: the library's own error (or a cancel), described in `message`.
    std::optional<ConvertError> error;
    bool cancelled = false;
    // For the log only; never shown.
    QString message;
    // Shown with the failed file: what the output could not have kept. Empty for every other failure.
    QString reason;

    static Failure of(ConvertError error, QString message = {}) {
        return {error, false, std::move(message), {}};
    }
    static Failure library(QString message) { return {std::nullopt, false, std::move(message), {}}; }
    static Failure cancel() { return {std::nullopt, true, QStringLiteral("cancelled"), {}}; }
    // The output would lose part of the source: refused before anything is kept.
    static Failure cannotKeep(ConvertError error, const QString& reason) {
        return {error, false, reason, reason};
    }
};

} // namespace MediaConverter
