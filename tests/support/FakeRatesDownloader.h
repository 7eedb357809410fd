#pragma once

#include "platform/rates/RatesDownloader.h"

#include <QList>

// Remembers each request; a test answers it (or never does, like a network that stays silent).
class FakeRatesDownloader : public RatesDownloader {
public:
    struct Request {
        QUrl url;
        Done done;
    };

    void download(const QUrl& url, Done done) override { requests.append({url, std::move(done)}); }

    QList<Request> requests;
};
