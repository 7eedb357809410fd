#pragma once

#include <QDBusContext>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// org.freedesktop.Application of the running instance: a later launch calls Activate, and
// `quinble --action NAME` (or the desktop) calls ActivateAction with a hot-key action's name.
// Opening files is not offered.
class ApplicationInterface : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    using QObject::QObject;

    // Why a known action cannot run here (none when it can); asked before the action is taken.
    using ActionCheck = std::function<std::optional<QString>(const QString& name)>;

    // The error an unknown action name is answered with.
    static const QString unknownActionError;
    // The error a known action that cannot run in this session, or could not run, is answered with.
    static const QString refusedActionError;
    // Answers the caller of an action once: with none when it ran, else with why it could not.
    using ActionAnswer = std::function<void(std::optional<QString> refusal)>;

    void setActionCheck(ActionCheck check) { m_check = std::move(check); }

    // The platform data a launch hands on: the launcher's activation token, under both names.
    static QVariantMap platformData(const QProcessEnvironment& launch);
    // Keeps a request's activation token where the platform takes it from when a window is next
    // brought to the front, so the desktop lets that window have the keyboard.
    static void keepActivationToken(const QVariantMap& platformData);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

signals:
    void activated();
    // A known hot-key action's name, and how to answer its caller.
    void actionRequested(const QString& name, const ApplicationInterface::ActionAnswer& answer);

private:
    ActionCheck m_check;
};
