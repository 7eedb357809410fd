#pragma once

#include "platform/models/ModelHub.h"

#include <QUrl>

class UserDefaults;

// The model hub through our own hub client, at the endpoint the user set ("notes.hubEndpoint",
// default the public hub). Each fetch runs a client of its own in an event loop on the calling
// thread, which the port's blocking callers keep off the GUI thread.
class HubClientModelHub : public ModelHub {
public:
    HubClientModelHub(UserDefaults& defaults, QString cacheRoot);

    static QUrl endpoint(const UserDefaults& defaults);

    ModelResult<QString> snapshot(const QString& nameSpace, const QString& name, const QString& revision,
                                  const QStringList& patterns, const Progress& progress) override;

private:
    UserDefaults& m_defaults;
    QString m_cacheRoot;
};
