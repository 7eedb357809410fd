/*
 * Returns the fixed text unchanged for an empty reason, and otherwise adds a colon and the reason.
 */
#include "tools/media/FailureText.h"

QString failedText(const QString& fixed, const QString& reason) {
    return reason.isEmpty() ? fixed : fixed + QStringLiteral(": ") + reason;
}
