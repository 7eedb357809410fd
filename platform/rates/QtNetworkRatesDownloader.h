#pragma once

#include "platform/rates/RatesDownloader.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <chrono>

// A plain GET through Qt Network, bounded in time and in size. A reply that times out, fails in
// transport or grows past the bound gives nothing; an HTTP error status still gives its body.
// Requests made within `holdAtStart` of creation are sent once it has passed: the TLS stack they
// load (several MB) then comes after the application's first paint, not before it.
class QtNetworkRatesDownloader : public RatesDownloader {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{15000};
    static constexpr qint64 kDefaultMaxBytes = 256 * 1024;

    explicit QtNetworkRatesDownloader(std::chrono::milliseconds timeout = kDefaultTimeout,
                                      qint64 maxBytes = kDefaultMaxBytes,
                                      std::chrono::milliseconds holdAtStart = std::chrono::milliseconds(0));

    void download(const QUrl& url, Done done) override;

private:
    void send(const QUrl& url, Done done);

    QNetworkAccessManager m_network;
    QElapsedTimer m_sinceCreation;
    std::chrono::milliseconds m_holdAtStart;
    std::chrono::milliseconds m_timeout;
    qint64 m_maxBytes;
};
