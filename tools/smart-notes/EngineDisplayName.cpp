/*
 * Looks a stored engine name up in a fixed table and hands back any name not listed there
 * unchanged.
 */
#include "tools/smart-notes/EngineDisplayName.h"

#include <QHash>

QString engineDisplayName(const QString& storedEngine) {
    static const QHash<QString, QString> shown = {
        {QStringLiteral("Apple Speech"), QStringLiteral("PocketSphinx")},
        {QStringLiteral("Apple Intelligence"), QStringLiteral("Extractive summary")},
    };
    return shown.value(storedEngine, storedEngine);
}
