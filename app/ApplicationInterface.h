#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// org.freedesktop.Application of the running instance: a later launch calls Activate, and
// `quinble --action NAME` (or the desktop) calls ActivateAction with a hot-key action's name.
// Opening files is not offered.
class ApplicationInterface : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    using QObject::QObject;

    // The error an unknown action name is answered with.
    static const QString unknownActionError;

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

signals:
    void activated();
    // A known hot-key action's name.
    void actionRequested(const QString& name);
};
