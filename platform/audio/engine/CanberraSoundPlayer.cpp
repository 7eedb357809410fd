#include "platform/audio/engine/CanberraSoundPlayer.h"

#include <QByteArray>
#include <QHash>

#include <canberra.h>

SoundPlayer* quinbleCreateSoundPlayer(EngineLog /*log*/) {
    return new CanberraSoundPlayer;
}

CanberraSoundPlayer::CanberraSoundPlayer() {
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return;
    }
    // Only the sound server: probing several output drivers loads and unloads driver modules
    // while the probe's threads may still run.
    ca_context_set_driver(m_context, "pulse");
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Quinble", CA_PROP_APPLICATION_ID,
                            "org.quinble.Quinble", nullptr);
}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (m_context)
        ca_context_destroy(m_context);
}

QByteArray CanberraSoundPlayer::eventID(const QString& name) {
    // The one table from the tools' sound names to the freedesktop theme.
    static const QHash<QString, QByteArray> ids = {
        {QStringLiteral("Tink"), QByteArrayLiteral("audio-volume-change")},
        {QStringLiteral("Pop"), QByteArrayLiteral("message")},
        {QStringLiteral("Ping"), QByteArrayLiteral("message-new-instant")},
        {QStringLiteral("Beep"), QByteArrayLiteral("bell")},
    };
    return ids.value(name);
}

bool CanberraSoundPlayer::play(const QString& name) {
    const QByteArray id = eventID(name);
    if (!m_context || id.isEmpty())
        return false;
    return ca_context_play(m_context, 0, CA_PROP_EVENT_ID, id.constData(), CA_PROP_EVENT_DESCRIPTION,
                           name.toUtf8().constData(), nullptr) == CA_SUCCESS;
}
