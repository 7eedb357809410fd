#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>

class QLockFile;

// Keeps one Quinble per user session. The first instance owns the session-bus name
// org.quinble.Quinble and answers org.freedesktop.Application at /org/quinble/Quinble; a later launch
// asks it to activate instead of starting a second tray icon. Without a session bus a lock file
// keeps the same rule (a lock left by a dead process is taken over).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,            // this process is the one instance
        activatedRunning, // another instance runs and was asked to show itself
        running,          // another instance runs and could not be asked
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // `bus` may be disconnected; `lockPath` is used only then.
    Claim claim(QDBusConnection bus, const QString& lockPath);
    // $XDG_RUNTIME_DIR/quinble.lock
    static QString standardLockPath();

signals:
    // A later launch asked this instance to show itself.
    void activationRequested();

private:
    Claim claimName(QDBusConnection& bus);
    Claim claimLock(const QString& lockPath);

    std::unique_ptr<QLockFile> m_lock;
};
