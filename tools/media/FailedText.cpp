/*
 * Joins the two texts with a colon, or gives the fixed text alone when the reason is empty.
 */
#include "tools/media/FailedText.h"

QString failedText(const QString& fixed, const QString& reason) {
    return reason.isEmpty() ? fixed : fixed + QStringLiteral(": ") + reason;
}
