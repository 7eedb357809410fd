#pragma once

#include "platform/rates/RatesDownloader.h"

#include <QNetworkAccessManager>

#include <chrono>

// A plain GET through Qt Network, bounded in time and in size. A reply that times out, fails in
// transport or grows past the bound gives nothing; an HTTP error status still gives its body.
class QtNetworkRatesDownloader : public RatesDownloader {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{15000};
    static constexpr qint64 kDefaultMaxBytes = 256 * 1024;

    explicit QtNetworkRatesDownloader(std::chrono::milliseconds timeout = kDefaultTimeout,
                                      qint64 maxBytes = kDefaultMaxBytes);

    void download(const QUrl& url, Done done) override;

private:
    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_timeout;
    qint64 m_maxBytes;
};
