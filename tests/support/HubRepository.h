#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class LocalHttpServer;

// Serves `files` of a local folder as the repository `repository` ("<namespace>/<name>") of a model
// hub on `server`: the listing of revision "main" with each file's size and sha256, and each file at
// the listed commit, which it answers.
QByteArray serveHubRepository(LocalHttpServer& server, const QString& repository, const QString& folder,
                              const QStringList& files);

// The request target of one served file, e.g. to route a failure in its place.
QByteArray hubFileTarget(const QString& repository, const QByteArray& commit, const QString& file);
