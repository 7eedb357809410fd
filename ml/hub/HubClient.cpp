/*
 * Hands each snapshot request to a HubFetch of its own, made as a child of the network manager
 * with copies of the client's settings. The client keeps no list of fetches: one that has answered
 * deletes itself, and the destructor finds the rest among the manager's children.
 */
#include "ml/hub/HubClient.h"

#include "ml/hub/HubFetch.h"

#include <QHostAddress>

HubClient::HubClient(QUrl endpoint, QString cacheRoot, std::chrono::milliseconds stallTimeout)
    : m_endpoint(std::move(endpoint))
    , m_cacheRoot(std::move(cacheRoot))
    , m_stallTimeout(stallTimeout) {}

HubClient::~HubClient() {
    // Fetches are children of the network manager; end them before their replies go.
    for (HubFetch* fetch : m_network.findChildren<HubFetch*>(Qt::FindDirectChildrenOnly))
        delete fetch;
}

bool HubClient::isAllowedEndpoint(const QUrl& endpoint) {
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return false;
    if (endpoint.scheme() == QLatin1String("https"))
        return true;
    return endpoint.scheme() == QLatin1String("http") && HubFetch::isLoopback(endpoint);
}

void HubClient::snapshot(const QString& repository, const QString& revision, const QStringList& patterns,
                         Progress progress, Done done) {
    // The endpoint is not checked here: HubFetch::start() does that, and can still answer from the
    // cache when it refuses one.
    HubFetch::Request request{m_endpoint, m_cacheRoot, repository, revision, patterns, m_stallTimeout};
    auto* fetch = new HubFetch(std::move(request), std::move(progress), std::move(done), &m_network);
    fetch->start();
}
