#pragma once

#include "ml/hub/HubCache.h"
#include "ml/hub/HubClient.h"
#include "ml/hub/HubListing.h"

#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QTemporaryFile>

#include <memory>
#include <optional>

class QNetworkReply;

// One snapshot fetch of `HubClient`: the listing, then each selected file in turn, then the ref.
// Lives as a child of the client's network manager and deletes itself once it has answered.
class HubFetch : public QObject {
    Q_OBJECT
public:
    struct Request {
        QUrl endpoint;
        QString cacheRoot;
        QString repository;
        QString revision;
        QStringList patterns;
        std::chrono::milliseconds stallTimeout;
    };

    HubFetch(Request request, HubClient::Progress progress, HubClient::Done done,
             QNetworkAccessManager* network);
    ~HubFetch() override;

    static bool isLoopback(const QUrl& url);
    void start();

private:
    QNetworkReply* get(const QUrl& url);
    bool allowsRedirect(const QUrl& target) const;
    void listingFinished();
    void nextFile();
    void fileData();
    void fileFinished();
    // A listing that cannot be had falls back to a complete cached snapshot of the revision.
    void failListing(const QString& error);
    void finish(HubSnapshot snapshot);
    // Within a file only every thousandth is told: large files arrive in many small pieces.
    void report(std::int64_t bytesInHand, bool fileBoundary = false);
    QString replyError(QNetworkReply* reply, const QString& what) const;

    Request m_request;
    HubClient::Progress m_progress;
    HubClient::Done m_done;
    QNetworkAccessManager* m_network;
    std::optional<HubCache> m_cache;
    HubListing m_listing;
    std::vector<HubFile> m_files;
    std::size_t m_next = 0;
    std::int64_t m_total = 0;
    std::int64_t m_doneBytes = 0;
    double m_lastReported = -1.0;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_listingBody;
    std::unique_ptr<QTemporaryFile> m_temp;
    std::int64_t m_received = 0;
    // Of the reply under way.
    int m_redirects = 0;
    std::unique_ptr<QCryptographicHash> m_hash;
    QString m_failure;
    bool m_answered = false;
};
