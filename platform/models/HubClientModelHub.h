#pragma once

#include "platform/models/ModelHub.h"

#include <QObject>
#include <QUrl>

#include <mutex>
#include <set>

class QEventLoop;
class UserDefaults;

// The model hub through our own hub client, at the endpoint the user set ("notes.hubEndpoint",
// default the public hub). Each fetch runs a client of its own in an event loop on the calling
// thread, which the port's blocking callers keep off the GUI thread. When the application quits,
// fetches under way stop, so that a download of gigabytes never holds up the quit.
class HubClientModelHub : public ModelHub {
public:
    HubClientModelHub(UserDefaults& defaults, QString cacheRoot);

    static QUrl endpoint(const UserDefaults& defaults);

    ModelResult<QString> snapshot(const QString& nameSpace, const QString& name, const QString& revision,
                                  const QStringList& patterns, const Progress& progress) override;
    // Ends the fetches under way, which fail, and every later one.
    void stop();

private:
    UserDefaults& m_defaults;
    QString m_cacheRoot;
    std::mutex m_mutex;
    std::set<QEventLoop*> m_running;
    bool m_stopped = false;
    QObject m_quitGuard; // ends the quit connection with this object
};
