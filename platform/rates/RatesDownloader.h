#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>

// Fetches the exchange-rate document. The answer arrives later on the caller's thread: the body
// of whatever reply came back, or nothing when no usable reply arrived.
class RatesDownloader {
public:
    using Done = std::function<void(std::optional<QByteArray> body)>;

    virtual ~RatesDownloader() = default;
    virtual void download(const QUrl& url, Done done) = 0;
};
