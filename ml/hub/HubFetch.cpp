/*
 * Downloads a snapshot as a chain of network replies driven by signals. start() asks for the
 * listing, listingFinished() picks the files, and nextFile() and fileFinished() then call each
 * other until m_next reaches the end and the ref is written. There is one reply at a time, held in
 * m_reply, and the size, digest and temporary file belong to the file at m_next. A step that stops
 * a transfer puts its reason in m_failure before the abort, or leaves it to the HTTP status, and
 * the finished handler turns that into the answer. Answers leave through finish().
 */
#include "ml/hub/HubFetch.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

// Listings of real repositories are a few hundred KB.
constexpr qsizetype kMaxListingBytes = 16 * 1024 * 1024;
// The hub sends a file on to its storage once or twice.
constexpr int kMaxRedirects = 10;

// Each segment is encoded by itself, so the slashes stay separators: "a b/c#d" becomes
// "a%20b/c%23d".
QString encodedPath(const QString& path) {
    QStringList segments;
    for (const QString& segment : path.split(QLatin1Char('/')))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(QLatin1Char('/'));
}

// Appends an already encoded tail to the endpoint's own path: "/hub/" and "api/x" give
// "/hub/api/x". Strict mode keeps the percent signs as they are instead of encoding them again. A
// query on the endpoint is dropped.
QUrl endpointUrl(QUrl endpoint, const QString& encodedTail) {
    QString base = endpoint.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    endpoint.setPath(base + QLatin1Char('/') + encodedTail, QUrl::StrictMode);
    endpoint.setQuery(QString());
    return endpoint;
}

} // namespace

HubFetch::HubFetch(Request request, HubClient::Progress progress, HubClient::Done done,
                   QNetworkAccessManager* network)
    : QObject(network)
    , m_request(std::move(request))
    , m_progress(std::move(progress))
    , m_done(std::move(done))
    , m_network(network) {}

// abort() emits finished, so the signals are cut first; otherwise a handler would run on an object
// being destroyed.
HubFetch::~HubFetch() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool HubFetch::isLoopback(const QUrl& url) {
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// The checks run in this order because the repository and the revision both become cache paths:
// until they pass, the cache must not be looked at, and their failures go straight to finish(). A
// refused endpoint comes after them and may still be answered from the cache. The zero timers put
// the answer off to the event loop, and are dropped if the fetch is deleted before they fire.
void HubFetch::start() {
    const std::optional<HubRepoId> repo = parseHubRepoId(m_request.repository);
    if (!repo) {
        QTimer::singleShot(0, this, [this] {
            finish({{}, QStringLiteral("Invalid repository identifier: \"%1\".").arg(m_request.repository)});
        });
        return;
    }
    m_cache.emplace(m_request.cacheRoot, *repo);
    if (!isSafeHubRevision(m_request.revision)) {
        QTimer::singleShot(0, this, [this] {
            finish({{}, QStringLiteral("Invalid revision: \"%1\".").arg(m_request.revision)});
        });
        return;
    }
    if (!HubClient::isAllowedEndpoint(m_request.endpoint)) {
        QTimer::singleShot(0, this, [this] {
            failListing(QStringLiteral("The model hub address must use HTTPS: %1")
                            .arg(m_request.endpoint.toDisplayString()));
        });
        return;
    }
    QUrl url = endpointUrl(
        m_request.endpoint,
        QStringLiteral("api/models/%1/%2/revision/%3").arg(repo->nameSpace, repo->name, m_request.revision));
    url.setQuery(QStringLiteral("blobs=true"));
    m_reply = get(url);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        m_listingBody += m_reply->readAll();
        // The size is tested as the data arrives, so an endless listing is cut off soon after the
        // limit instead of filling the memory.
        if (m_listingBody.size() > kMaxListingBytes) {
            m_failure = QStringLiteral("The model hub's listing is too large.");
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &HubFetch::listingFinished);
}

QNetworkReply* HubFetch::get(const QUrl& url) {
    QNetworkRequest request(url);
    // Under this policy Qt holds every redirect until redirectAllowed is emitted, which gives the
    // handler below its say.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // The timeout runs while no data moves, so a slow but steady download of any length is not cut
    // off.
    request.setTransferTimeout(static_cast<int>(m_request.stallTimeout.count()));
    QNetworkReply* reply = m_network->get(request);
    m_redirects = 0;
    // The lambda holds the reply itself, as m_reply is assigned only after this method returns.
    // Counting starts anew for each request: ten redirects pass and the eleventh aborts.
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        if (++m_redirects > kMaxRedirects) {
            m_failure = QStringLiteral("The model hub redirected more than %1 times.").arg(kMaxRedirects);
            reply->abort();
            return;
        }
        if (allowsRedirect(target)) {
            emit reply->redirectAllowed();
            return;
        }
        m_failure =
            QStringLiteral("The model hub redirected to a refused address: %1").arg(target.toDisplayString());
        reply->abort();
    });
    return reply;
}

// An HTTPS target may be on any host, since files are often stored elsewhere. Plain HTTP needs an
// endpoint that is itself plain HTTP, so a fetch begun over HTTPS is never moved down to it.
bool HubFetch::allowsRedirect(const QUrl& target) const {
    if (target.scheme() == QLatin1String("https") && !target.host().isEmpty())
        return true;
    // A hub on this machine (the tests') may redirect within this machine.
    return m_request.endpoint.scheme() == QLatin1String("http") && target.scheme() == QLatin1String("http") &&
           isLoopback(target);
}

// The order decides the message: a reason noted by this fetch wins, and the HTTP status comes
// before Qt's own error. An abort on status 404 is thus told as HTTP 404 and not as a timeout.
QString HubFetch::replyError(QNetworkReply* reply, const QString& what) const {
    if (!m_failure.isEmpty())
        return m_failure;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt ends a redirect loop without an error of its own, on a status that was no final answer.
    if (m_redirects > 0 && (status.toInt() < 200 || (status.toInt() >= 300 && status.toInt() < 400)))
        return QStringLiteral("%1 failed: the model hub redirected in a loop").arg(what);
    if (status.isValid() && status.toInt() != 200)
        return QStringLiteral("%1 failed: HTTP %2").arg(what).arg(status.toInt());
    // Every abort of this fetch's own says why first: what Qt calls cancelled is the transfer timeout.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("%1 failed: timed out after %2 s without data from the model hub")
            .arg(what)
            .arg(double(m_request.stallTimeout.count()) / 1000);
    return QStringLiteral("%1 failed: %2").arg(what, reply->errorString());
}

void HubFetch::listingFinished() {
    QNetworkReply* reply = m_reply;
    reply->deleteLater();
    // Cleared before going on, because nextFile() stores the next reply here. The local pointer
    // stays good, as deleteLater() waits for the event loop.
    m_reply.clear();
    const bool ok = reply->error() == QNetworkReply::NoError && m_failure.isEmpty() &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    if (!ok) {
        failListing(replyError(reply, QStringLiteral("The model listing")));
        return;
    }
    m_listing = parseHubListing(m_listingBody);
    m_listingBody.clear();
    if (!m_listing.error.isEmpty()) {
        failListing(m_listing.error);
        return;
    }
    m_files = filesMatching(m_listing, m_request.patterns);
    if (m_files.empty()) {
        finish(
            {{},
             QStringLiteral("The repository %1 has none of the model's files.").arg(m_request.repository)});
        return;
    }
    for (const HubFile& file : m_files)
        m_total += file.size;
    report(0, true);
    nextFile();
}

// Callers have passed the repository and revision checks. When a cached snapshot is found the
// error is dropped, and the caller cannot tell that the listing failed. Once files have been
// chosen, failures go to finish() without this fallback.
void HubFetch::failListing(const QString& error) {
    const QString cached = m_cache ? m_cache->completeSnapshot(m_request.revision) : QString();
    finish(cached.isEmpty() ? HubSnapshot{{}, error} : HubSnapshot{cached, {}});
}

void HubFetch::nextFile() {
    // Files already in place at their listed size count as done, so a fetch that was broken off
    // goes on at the first file it lacks.
    while (m_next < m_files.size() && m_cache->isComplete(m_listing.commit, m_files[m_next])) {
        m_doneBytes += m_files[m_next].size;
        ++m_next;
        report(0, true);
    }
    if (m_next == m_files.size()) {
        QString error;
        if (!m_cache->writeRef(m_request.revision, m_listing.commit, m_files, &error)) {
            finish({{}, error});
            return;
        }
        finish({m_cache->snapshotFolder(m_listing.commit), {}});
        return;
    }
    const HubFile& file = m_files[m_next];
    const QString finalPath = m_cache->filePath(m_listing.commit, file.path);
    const QFileInfo info(finalPath);
    QDir().mkpath(info.path());
    // The temporary lies in the target's own folder, which keeps the later rename within one file
    // system.
    m_temp = std::make_unique<QTemporaryFile>(
        info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".XXXXXX")));
    if (!m_temp->open()) {
        finish({{}, QStringLiteral("Could not write to the model cache: %1").arg(m_temp->errorString())});
        return;
    }
    m_received = 0;
    m_hash = std::make_unique<QCryptographicHash>(file.sha256.isEmpty() ? QCryptographicHash::Sha1
                                                                        : QCryptographicHash::Sha256);
    // A git blob id is the SHA-1 of a header and then the contents. For a file of 12 bytes the
    // header is "blob 12" and a zero byte, and it must go in before any data.
    if (file.sha256.isEmpty())
        m_hash->addData("blob " + QByteArray::number(file.size) + '\0');
    const QString repo = m_request.repository;
    m_reply = get(
        endpointUrl(m_request.endpoint,
                    QStringLiteral("%1/resolve/%2/%3").arg(repo, m_listing.commit, encodedPath(file.path))));
    connect(m_reply, &QNetworkReply::readyRead, this, &HubFetch::fileData);
    connect(m_reply, &QNetworkReply::finished, this, &HubFetch::fileFinished);
}

void HubFetch::fileData() {
    if (!m_failure.isEmpty())
        return;
    // No reason is noted here: replyError() takes it from the status. The body of an error page
    // never reaches the file or the hash.
    if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        m_reply->abort();
        return;
    }
    const HubFile& file = m_files[m_next];
    const QByteArray data = m_reply->readAll();
    m_received += data.size();
    // Tested before the write, so the temporary never outgrows the listed size. With 100 bytes
    // listed, pieces of 60 and 50 make 110 and stop the transfer.
    if (m_received > file.size) {
        m_failure = QStringLiteral("\"%1\" is larger than the model hub listed.").arg(file.path);
        m_reply->abort();
        return;
    }
    m_hash->addData(data);
    if (m_temp->write(data) != data.size()) {
        m_failure = QStringLiteral("Could not write to the model cache: %1").arg(m_temp->errorString());
        m_reply->abort();
        return;
    }
    report(m_received);
}

// Size, digest and rename follow in this order, and only a file that passes gets its final name.
// HubCache::isComplete() rests on this, since it compares nothing but the size.
void HubFetch::fileFinished() {
    QNetworkReply* reply = m_reply;
    reply->deleteLater();
    m_reply.clear();
    const HubFile& file = m_files[m_next];
    const bool ok = reply->error() == QNetworkReply::NoError && m_failure.isEmpty() &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    if (!ok) {
        finish({{}, replyError(reply, QStringLiteral("Downloading \"%1\"").arg(file.path))});
        return;
    }
    if (m_received != file.size) {
        finish({{}, QStringLiteral("\"%1\" arrived incomplete.").arg(file.path)});
        return;
    }
    // Both sides are lower-case hex: toHex() writes it so, and parseHubListing() accepts no other
    // form.
    const QString expected = file.sha256.isEmpty() ? file.blobId : file.sha256;
    if (QString::fromLatin1(m_hash->result().toHex()) != expected) {
        finish({{}, QStringLiteral("\"%1\" does not match the model hub's checksum.").arg(file.path)});
        return;
    }
    if (!HubCache::syncAndRename(*m_temp, m_cache->filePath(m_listing.commit, file.path))) {
        finish({{}, QStringLiteral("Could not write \"%1\" to the model cache.").arg(file.path)});
        return;
    }
    m_temp.reset();
    // The finished file moves into m_doneBytes before the report, which therefore passes 0 bytes
    // in hand; passing m_received too would count it twice.
    m_doneBytes += file.size;
    ++m_next;
    report(0, true);
    nextFile();
}

void HubFetch::report(std::int64_t bytesInHand, bool fileBoundary) {
    if (!m_progress)
        return;
    // With 1000 bytes in total, 400 done and 100 in hand, the fraction is 0.5. A total of 0, where
    // all files are empty, counts as 1. Values that do not rise above the last one told are held
    // back.
    const double fraction =
        m_total > 0 ? std::min(1.0, double(m_doneBytes + bytesInHand) / double(m_total)) : 1.0;
    // Every thousandth is enough for a progress bar; large files arrive in many small pieces.
    if (fraction <= m_lastReported || (!fileBoundary && fraction - m_lastReported < 0.001))
        return;
    m_lastReported = fraction;
    m_progress(fraction);
}

// Only the first answer counts. Dropping m_temp removes a partial file. The callback is moved to a
// local and called last, so nothing here touches a member after it, even if it destroys the client
// and this fetch with it.
void HubFetch::finish(HubSnapshot snapshot) {
    if (m_answered)
        return;
    m_answered = true;
    m_temp.reset();
    HubClient::Done done = std::move(m_done);
    deleteLater();
    if (done)
        done(std::move(snapshot));
}
