#pragma once

#include "ml/hub/HubSnapshot.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

// Fetches the files of one model repository at one revision into the local cache and answers the
// snapshot folder. Runs on the thread that made it (its event loop carries the transfers); one file
// at a time. Everything it is given from the network is checked before it lands in the cache.
class HubClient {
public:
    // Called on the client's thread with the fraction of the listed bytes in hand, 0 to 1.
    using Progress = std::function<void(double fraction)>;
    using Done = std::function<void(HubSnapshot snapshot)>;

    static constexpr std::chrono::milliseconds kDefaultStallTimeout{30000};

    HubClient(QUrl endpoint, QString cacheRoot,
              std::chrono::milliseconds stallTimeout = kDefaultStallTimeout);
    ~HubClient();
    HubClient(const HubClient&) = delete;
    HubClient& operator=(const HubClient&) = delete;

    // Only HTTPS, or plain HTTP to this machine.
    static bool isAllowedEndpoint(const QUrl& endpoint);

    // `repository` is "<namespace>/<name>"; `patterns` select the listed files ('*' crosses '/').
    // `done` is always called later, never from inside this call; never when the client is destroyed
    // first.
    void snapshot(const QString& repository, const QString& revision, const QStringList& patterns,
                  Progress progress, Done done);

private:
    QNetworkAccessManager m_network;
    QUrl m_endpoint;
    QString m_cacheRoot;
    std::chrono::milliseconds m_stallTimeout;
};
