/*
 * Turns the callback-driven hub client into a blocking call: snapshot() registers a local event
 * loop, starts the client and runs the loop until the callback or stop() quits it. The mutex
 * guards the set of running loops and the stopped flag, which stop() may touch from another
 * thread. Once set, the flag is not cleared again.
 */
#include "platform/models/HubClientModelHub.h"

#include "core/UserDefaults.h"
#include "ml/hub/HubClient.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <optional>

namespace {

const QString kEndpointKey = QStringLiteral("notes.hubEndpoint");
const QString kDefaultEndpoint = QStringLiteral("https://huggingface.co");

} // namespace

HubClientModelHub::HubClientModelHub(UserDefaults& defaults, QString cacheRoot)
    : m_defaults(defaults)
    , m_cacheRoot(std::move(cacheRoot)) {
    if (QCoreApplication* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, &m_quitGuard, [this] { stop(); });
}

QUrl HubClientModelHub::endpoint(const UserDefaults& defaults) {
    const QString text = defaults.string(kEndpointKey).value_or(QString()).trimmed();
    // An unset, empty or blank setting gives the default endpoint.
    return QUrl(text.isEmpty() ? kDefaultEndpoint : text);
}

void HubClientModelHub::stop() {
    std::lock_guard lock(m_mutex);
    // Set under the lock that snapshot() holds to test the flag and register its loop, so a fetch
    // is either refused or found in the set. A quit queued before exec() begins is still delivered
    // once the loop runs.
    m_stopped = true;
    // Each loop quits on its own thread, where its client then ends the transfer.
    for (QEventLoop* loop : m_running)
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
}

ModelResult<QString> HubClientModelHub::snapshot(const QString& nameSpace, const QString& name,
                                                 const QString& revision, const QStringList& patterns,
                                                 const Progress& progress) {
    QEventLoop loop;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return ModelResult<QString>::failure(QStringLiteral("The download was stopped."));
        m_running.insert(&loop);
    }
    std::optional<HubSnapshot> answer;
    {
        HubClient client(endpoint(m_defaults), m_cacheRoot);
        client.snapshot(nameSpace + QLatin1Char('/') + name, revision, patterns, progress,
                        [&](HubSnapshot snapshot) {
                            answer = std::move(snapshot);
                            loop.quit();
                        });
        // The client answers from its transfers, never from within the call above.
        loop.exec();
    }
    {
        // The pointer must leave the set before the loop goes out of scope, or stop() would post
        // to a destroyed object.
        std::lock_guard lock(m_mutex);
        m_running.erase(&loop);
    }
    if (!answer)
        return ModelResult<QString>::failure(QStringLiteral("The download was stopped."));
    if (!answer->ok())
        return ModelResult<QString>::failure(answer->error);
    return ModelResult<QString>::success(answer->folder);
}
