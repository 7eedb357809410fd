#pragma once

#include "app/ApplicationInterface.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <memory>

class QLockFile;

// Keeps one Quinble per user session. The first instance owns the session-bus name
// org.quinble.Quinble and answers org.freedesktop.Application at /org/quinble/Quinble; a later launch
// asks it to activate (or to run a hot-key action) instead of starting a second tray icon. Without a
// session bus a lock file keeps the same rule (a lock left by a dead process is taken over).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,            // this process is the one instance
        activatedRunning, // another instance runs and took the request
        running,          // another instance runs and could not be asked, or refused (refusal())
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // `bus` may be disconnected; `lockPath` is used only then. A running instance is asked to run
    // `action` when one is given, else to show itself.
    Claim claim(QDBusConnection bus, const QString& lockPath, const QString& action = {});
    // Asks an instance already running on `bus` as claim() would, without becoming one: `first` when
    // none runs there.
    Claim askRunning(QDBusConnection bus, const QString& action);
    // Why a running instance did not take the request (its error, or the bus's); empty otherwise.
    const QString& refusal() const { return m_refusal; }
    // Asked before a later launch's action is taken; a refusal is that launch's error.
    void setActionCheck(ApplicationInterface::ActionCheck check);
    // $XDG_RUNTIME_DIR/quinble.lock
    static QString standardLockPath();

signals:
    // A later launch asked this instance to show itself.
    void activationRequested();
    // A later launch asked this instance to run the hot-key action of that (known) name; `answer`
    // tells it how that went.
    void actionRequested(const QString& name, const ApplicationInterface::ActionAnswer& answer);

private:
    Claim claimName(QDBusConnection& bus, const QString& action);
    Claim ask(QDBusConnection& bus, const QString& action);
    Claim claimLock(const QString& lockPath);

    QPointer<ApplicationInterface> m_application;
    std::unique_ptr<QLockFile> m_lock;
    QString m_refusal;
};
