/*
 * Fetches a URL and reports the body or nothing through a callback. download() either sends at
 * once or parks the request on a timer until the start-up hold is over; send() then watches the
 * size while data arrives and judges the reply when it finishes.
 */
#include "platform/rates/QtNetworkRatesDownloader.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

QtNetworkRatesDownloader::QtNetworkRatesDownloader(std::chrono::milliseconds timeout, qint64 maxBytes,
                                                   std::chrono::milliseconds holdAtStart)
    : m_holdAtStart(holdAtStart)
    , m_timeout(timeout)
    , m_maxBytes(maxBytes) {
    m_sinceCreation.start();
}

void QtNetworkRatesDownloader::download(const QUrl& url, Done done) {
    const std::chrono::milliseconds wait =
        m_holdAtStart - std::chrono::milliseconds(m_sinceCreation.elapsed());
    // With a hold of 3000 ms, a request made at 1000 ms waits 2000 ms and one made at 3500 ms goes
    // out directly.
    if (wait.count() <= 0) {
        send(url, std::move(done));
        return;
    }
    // The network manager is the timer's context, so a parked request is dropped once it is
    // destroyed.
    QTimer::singleShot(wait, &m_network,
                       [this, url, done = std::move(done)]() mutable { send(url, std::move(done)); });
}

void QtNetworkRatesDownloader::send(const QUrl& url, Done done) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    QNetworkReply* reply = m_network.get(request);
    const qint64 maxBytes = m_maxBytes;
    // Stop reading as soon as the reply outgrows the bound instead of buffering all of it.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64) {
                         if (received > maxBytes)
                             reply->abort();
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, maxBytes, done = std::move(done)] {
        reply->deleteLater();
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // An aborted reply can already carry a status code, so the error is checked too.
        const bool cut = reply->error() == QNetworkReply::OperationCanceledError ||
                         reply->error() == QNetworkReply::TimeoutError;
        // One byte beyond the bound is enough to recognise an oversized body.
        const QByteArray body = reply->read(maxBytes + 1);
        if (!answered || cut || body.size() > maxBytes) {
            done(std::nullopt);
            return;
        }
        done(body);
    });
}
