#include "tools/smart-notes/HubBridge.h"

#include "platform/models/ModelHub.h"

#include <QRegularExpression>

ModelResult<QString> HubBridge::download(const QString& repository, const std::optional<QString>& revision,
                                         const QStringList& patterns, bool /*useLatest*/,
                                         const ChatRuntimeTypes::Progress& progress) {
    // Exactly one slash between two non-empty parts; nothing else reaches the hub or the cache path.
    static const QRegularExpression form(QStringLiteral("^([^/]+)/([^/]+)$"));
    const QRegularExpressionMatch match = form.match(repository);
    if (!match.hasMatch())
        return ModelResult<QString>::failure(QStringLiteral("Invalid repository identifier: ") + repository);
    return m_upstream.snapshot(match.captured(1), match.captured(2),
                               revision.value_or(QStringLiteral("main")), patterns, progress);
}
