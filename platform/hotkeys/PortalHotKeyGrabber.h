#pragma once

#include "platform/hotkeys/HotKeyGrabber.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class QDBusMessage;

// Global hot keys in a Wayland session, through the desktop portal's global shortcuts on the session
// bus: one portal session; every change to the set of keys binds the whole set again, with each
// key as its preferred trigger. The portal (and the user, in its dialog) decides later: a key it
// does not bind is reported through watchRefusals. Activated and Deactivated are press and release.
class PortalHotKeyGrabber : public QObject, public HotKeyGrabber {
    Q_OBJECT
public:
    // Whether the session bus has a portal offering global shortcuts; asks within a bound.
    static bool available(const QDBusConnection& sessionBus);
    // The portal's trigger text of a stored combination ("CTRL+ALT+m"); none for a key outside the table.
    static std::optional<QString> trigger(quint32 keyCode, quint32 modifiers);

    explicit PortalHotKeyGrabber(const QDBusConnection& sessionBus, QObject* parent = nullptr);

    void install(EventSink sink) override;
    bool grab(quint32 id, quint32 keyCode, quint32 modifiers) override;
    void release(quint32 id) override;
    void watchRefusals(RefusalSink sink) override;

private slots:
    void onActivated(const QDBusMessage& signal);
    void onDeactivated(const QDBusMessage& signal);

private:
    void createSession();
    void sessionCreated(uint response, const QVariantMap& results);
    void bind();
    void bound(uint response, const QVariantMap& results);
    void forward(const QDBusMessage& signal, bool down);

    QDBusConnection m_bus;
    EventSink m_sink;
    RefusalSink m_refusals;
    QHash<quint32, QString> m_triggers; // by hot-key identifier
    QString m_session;                  // empty until the portal created it
    bool m_binding = false;             // a bind's answer is awaited
    QList<quint32> m_bindIds;
    bool m_rebind = false;
    QTimer m_bindSoon;
};
