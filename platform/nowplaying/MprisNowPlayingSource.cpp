#include "platform/nowplaying/MprisNowPlayingSource.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <memory>

namespace {

const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// A player that does not answer must not hold up the readings.
constexpr int kCallTimeoutMs = 1000;
const QChar kSeparator(0x1F);

// The separator inside a text would shift the fields that follow it.
QString field(QString text) {
    return text.replace(kSeparator, u' ');
}

QString seconds(qint64 microseconds) {
    return QString::number(static_cast<double>(microseconds) / 1e6, 'g', 15);
}

// Unique names count up with each connection: ":1.42" is newer than ":1.7".
qint64 connectionOrder(const QString& uniqueName) {
    return uniqueName.mid(uniqueName.lastIndexOf(u'.') + 1).toLongLong();
}

QVariantMap asMap(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

struct MprisNowPlayingSource::Player {
    QString name;
    qint64 order = 0;
    QString status;
    QString title;
    QStringList artists;
    QString album;
    qint64 length = 0;
    qint64 position = 0;
};

MprisNowPlayingSource::MprisNowPlayingSource(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {}

bool MprisNowPlayingSource::connect() {
    return m_bus.isConnected();
}

void MprisNowPlayingSource::read(std::function<void(std::optional<QString>)> done) {
    if (!m_bus.isConnected()) {
        QTimer::singleShot(0, this, [done] { done(QString()); });
        return;
    }
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(list, kCallTimeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, done](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<QStringList> reply = *call;
                         if (reply.isError()) {
                             done(QString());
                             return;
                         }
                         QStringList players;
                         for (const QString& name : reply.value()) {
                             if (name.startsWith(kPlayerPrefix))
                                 players.append(name);
                         }
                         readPlayers(players, done);
                     });
}

void MprisNowPlayingSource::readPlayers(const QStringList& names,
                                        std::function<void(std::optional<QString>)> done) {
    struct Gathering {
        int remaining;
        QList<Player> players;
        std::function<void(std::optional<QString>)> done;
    };
    auto gathering =
        std::make_shared<Gathering>(Gathering{static_cast<int>(names.size()), {}, std::move(done)});
    if (names.isEmpty()) {
        pick({}, gathering->done);
        return;
    }
    for (const QString& name : names) {
        QDBusMessage getAll = QDBusMessage::createMethodCall(
            name, kPlayerPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        getAll.setArguments({kPlayerInterface});
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(getAll, kCallTimeoutMs), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, name, gathering](QDBusPendingCallWatcher* call) {
                             call->deleteLater();
                             const QDBusPendingReply<QVariantMap> reply = *call;
                             // A player that fails or is silent is left out.
                             if (!reply.isError()) {
                                 const QVariantMap properties = reply.value();
                                 const QVariantMap metadata =
                                     asMap(properties.value(QStringLiteral("Metadata")));
                                 gathering->players.append(
                                     Player{name, connectionOrder(reply.reply().service()),
                                            properties.value(QStringLiteral("PlaybackStatus")).toString(),
                                            metadata.value(QStringLiteral("xesam:title")).toString(),
                                            metadata.value(QStringLiteral("xesam:artist")).toStringList(),
                                            metadata.value(QStringLiteral("xesam:album")).toString(),
                                            metadata.value(QStringLiteral("mpris:length")).toLongLong(),
                                            properties.value(QStringLiteral("Position")).toLongLong()});
                             }
                             if (--gathering->remaining == 0)
                                 pick(gathering->players, gathering->done);
                         });
    }
}

void MprisNowPlayingSource::pick(const QList<Player>& players,
                                 const std::function<void(std::optional<QString>)>& done) {
    const Player* chosen = nullptr;
    auto newest = [&](const QString& status) {
        const Player* found = nullptr;
        for (const Player& player : players) {
            if (player.status == status && (!found || player.order > found->order))
                found = &player;
        }
        return found;
    };
    auto named = [&](const QString& name, const QString& status) -> const Player* {
        for (const Player& player : players) {
            if (player.name == name && player.status == status)
                return &player;
        }
        return nullptr;
    };
    const QString playing = QStringLiteral("Playing");
    const QString paused = QStringLiteral("Paused");
    if (newest(playing)) {
        chosen = named(m_picked, playing);
        if (!chosen)
            chosen = newest(playing);
        m_lastPlaying = chosen->name;
    } else {
        chosen = named(m_lastPlaying, paused);
        if (!chosen)
            chosen = newest(paused);
    }
    if (!chosen) {
        m_picked.clear();
        done(QString());
        return;
    }
    m_picked = chosen->name;
    done(QStringList{chosen->status, field(chosen->title), field(chosen->artists.join(QStringLiteral(", "))),
                     field(chosen->album), seconds(chosen->length), seconds(chosen->position)}
             .join(kSeparator));
}

bool MprisNowPlayingSource::send(int code) {
    QString method;
    switch (code) {
    case 2:
        method = QStringLiteral("PlayPause");
        break;
    case 4:
        method = QStringLiteral("Next");
        break;
    case 5:
        method = QStringLiteral("Previous");
        break;
    default:
        return false;
    }
    if (m_picked.isEmpty() || !m_bus.isConnected())
        return false;
    m_bus.asyncCall(QDBusMessage::createMethodCall(m_picked, kPlayerPath, kPlayerInterface, method),
                    kCallTimeoutMs);
    return true;
}
