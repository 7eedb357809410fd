#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

// One call of a desktop-portal method that answers later, with a Response signal on a request object
// whose path follows from the handle token: the signal is subscribed to before the call goes out.
// The answer runs once, on the GUI thread, unless `context` is gone by then. A call the portal
// turns down at once, or a portal that leaves the bus before answering, answers 2 ("other").
class PortalRequest : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(uint response, const QVariantMap& results)>;

    static const QString service;
    static const QString path;

    static void call(const QDBusConnection& bus, const QString& interface, const QString& method,
                     QList<QVariant> arguments, QVariantMap options, QObject* context, Answer answer);
    // Whether the bus has a portal offering `interface`; asks within a bound.
    static bool offers(const QDBusConnection& bus, const QString& interface);

private slots:
    void onResponse(const QDBusMessage& response);

private:
    PortalRequest(const QDBusConnection& bus, QObject* context, Answer answer);
    void finish(uint response, const QVariantMap& results);

    QDBusConnection m_bus;
    QString m_requestPath;
    QPointer<QObject> m_context;
    Answer m_answer;
};
