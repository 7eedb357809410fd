/*
 * Turns a local folder into the routes of a model hub on a LocalHttpServer. Each file is read and
 * hashed in one pass, and the hashes together yield the commit id. Routing waits until that pass
 * is over, because the listing and the file targets both contain the commit.
 */
#include "support/HubRepository.h"

#include "support/LocalHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray hubFileTarget(const QString& repository, const QByteArray& commit, const QString& file) {
    return '/' + repository.toUtf8() + "/resolve/" + commit + '/' + file.toUtf8();
}

QByteArray serveHubRepository(LocalHttpServer& server, const QString& repository, const QString& folder,
                              const QStringList& files) {
    QCryptographicHash commitHash(QCryptographicHash::Sha1);
    QJsonArray siblings;
    QList<QPair<QString, QByteArray>> bodies;
    for (const QString& name : files) {
        QFile file(QDir(folder).filePath(name));
        const QByteArray body = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QString sha256 =
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        // The commit id is a SHA-1 over the hex digests in list order, so it changes with a file's
        // contents or place in the list, but not with its name.
        commitHash.addData(sha256.toLatin1());
        siblings.append(QJsonObject{{"rfilename", name},
                                    {"size", body.size()},
                                    {"blobId", QString(40, QLatin1Char('0'))},
                                    {"lfs", QJsonObject{{"sha256", sha256}, {"size", body.size()}}}});
        bodies.append({name, body});
    }
    const QByteArray commit = commitHash.result().toHex();
    const QJsonObject listing{
        {"id", repository}, {"sha", QString::fromLatin1(commit)}, {"siblings", siblings}};
    // The query is part of the key, since the server compares targets as a whole.
    server.route("/api/models/" + repository.toUtf8() + "/revision/main?blobs=true",
                 {200, QJsonDocument(listing).toJson(QJsonDocument::Compact)});
    for (const auto& [name, body] : bodies)
        server.route(hubFileTarget(repository, commit, name), {200, body});
    return commit;
}
