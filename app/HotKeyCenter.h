#pragma once

#include <QHash>
#include <QObject>

#include <functional>

class HotKeyGrabber;

// The one registry of system-wide hot keys. Identifiers come from one counter that starts at 1 and
// is never reused, even for refused registrations; 0 means "not registered".
class HotKeyCenter : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onPress;
        std::function<void()> onRelease;
    };

    explicit HotKeyCenter(HotKeyGrabber& grabber, QObject* parent = nullptr);

    // Returns the new identifier, or 0 (logged) when the system refused the combination.
    quint32 registerHotKey(quint32 keyCode, quint32 modifiers, std::function<void()> onPress,
                           std::function<void()> onRelease);
    // Releases the grab and forgets the actions; the identifier is not handed out again.
    void drop(quint32 id);
    bool isRegistered(quint32 id) const { return m_callbacks.contains(id); }
    // False where the desktop gives no key at all; its actions then run as commands only.
    bool keysOffered() const;

    // Called by the grabber for each key event; the action runs on a later turn of the event loop.
    void eventHandler(quint32 id, bool down);
    void dispatch(quint32 id, bool down);

signals:
    // The system took back a registration it had first accepted (logged like a refusal); the
    // identifier is no longer registered.
    void registrationRefused(quint32 id);

private:
    struct Combination {
        quint32 keyCode;
        quint32 modifiers;
    };

    void logRefusal(const Combination& combination);
    void logNoKeys(const QString& reason);
    void refusedLater(quint32 id);

    HotKeyGrabber& m_grabber;
    bool m_handlerInstalled = false;
    QHash<quint32, Callbacks> m_callbacks;
    QHash<quint32, Combination> m_combinations;
    quint32 m_nextID = 1;
    bool m_noKeysLogged = false;
};
