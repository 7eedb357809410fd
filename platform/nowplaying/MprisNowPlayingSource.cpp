/*
 * Reads what the desktop's media players are playing over D-Bus and sends them transport commands.
 * A reading starts on the GUI thread, gathers the players' properties on the single thread of
 * m_reader, and is posted back to the GUI thread, where one player is picked and its fields are
 * joined into the answer. The pick is remembered in m_picked and m_lastPlaying, which only the GUI
 * thread touches; commands go to m_picked, so a reading has to find a player before a command can
 * be sent.
 */
#include "platform/nowplaying/MprisNowPlayingSource.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QPointer>
#include <QTimer>

#include <memory>

struct MprisNowPlayingSource::Player {
    QString name;
    // Number of the player's connection on the bus; the highest is the newest. The length and
    // position below are in microseconds.
    qint64 order = 0;
    QString status;
    QString title;
    QString artist;
    QString album;
    qint64 length = 0;
    qint64 position = 0;
};

namespace {

using Player = MprisNowPlayingSource::Player;

const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// A player that does not answer must not hold up the readings.
constexpr int kCallTimeoutMs = 1000;
const QChar kSeparator(0x1F);
// What a reading keeps of what players send: the panel shows one line of a few words.
constexpr qsizetype kMaxTextLength = 300;
constexpr qsizetype kMaxArtists = 16;
constexpr qsizetype kMaxPlayers = 32;

// At most kMaxTextLength characters on one line: line breaks and other control characters (the
// field separator among them) become spaces.
QString oneLine(const QString& text) {
    QString line = text.left(kMaxTextLength);
    // The cut counts UTF-16 units and can split a pair: if unit 300 is the first half of an emoji
    // it is dropped, leaving 299.
    if (!line.isEmpty() && line.back().isHighSurrogate())
        line.chop(1);
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return line;
}

QString artists(const QStringList& names) {
    QStringList kept;
    // Both the number of names and the length of each are bounded before joining, so a huge list
    // is not built up just to be cut by oneLine.
    for (const QString& name : names.mid(0, kMaxArtists))
        kept.append(name.left(kMaxTextLength));
    return oneLine(kept.join(QStringLiteral(", ")));
}

QString seconds(qint64 microseconds) {
    // Fifteen digits keep the microseconds: 1234567890 becomes "1234.56789", where the default six
    // digits would give "1234.57".
    return QString::number(static_cast<double>(microseconds) / 1e6, 'g', 15);
}

// Unique names count up with each connection: ":1.42" is newer than ":1.7".
qint64 connectionOrder(const QString& uniqueName) {
    // Compared as a number because as text "7" would sort after "42". Text that is no number gives
    // 0 and so ranks oldest.
    return uniqueName.mid(uniqueName.lastIndexOf(u'.') + 1).toLongLong();
}

QVariantMap asMap(const QVariant& value) {
    // A map nested in a D-Bus variant arrives still marshalled, as a QDBusArgument, and must be
    // unpacked by qdbus_cast; a plain toMap would give an empty map.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

Player playerFrom(const QString& name, const QDBusPendingReply<QVariantMap>& reply) {
    const QVariantMap properties = reply.value();
    const QVariantMap metadata = asMap(properties.value(QStringLiteral("Metadata")));
    // The fields follow the order in which Player declares them. The order comes from the reply's
    // sender, which is the unique connection name, while the name itself is the well-known one
    // that the player asked for.
    return Player{name,
                  connectionOrder(reply.reply().service()),
                  oneLine(properties.value(QStringLiteral("PlaybackStatus")).toString()),
                  oneLine(metadata.value(QStringLiteral("xesam:title")).toString()),
                  artists(metadata.value(QStringLiteral("xesam:artist")).toStringList()),
                  oneLine(metadata.value(QStringLiteral("xesam:album")).toString()),
                  metadata.value(QStringLiteral("mpris:length")).toLongLong(),
                  properties.value(QStringLiteral("Position")).toLongLong()};
}

// On the reader thread: every player's properties, asked at once; a player that fails or is silent
// is left out. None when the bus cannot list its names.
std::optional<QList<Player>> readPlayers(QDBusConnection bus) {
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusReply<QStringList> names = bus.call(list, QDBus::Block, kCallTimeoutMs);
    if (!names.isValid())
        return std::nullopt;
    QList<std::pair<QString, QDBusPendingCall>> calls;
    for (const QString& name : names.value()) {
        // Players past the first kMaxPlayers in the bus's list are not asked.
        if (!name.startsWith(kPlayerPrefix) || calls.size() == kMaxPlayers)
            continue;
        QDBusMessage getAll = QDBusMessage::createMethodCall(
            name, kPlayerPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        getAll.setArguments({kPlayerInterface});
        // The calls all go out before the first wait, so their timeouts run side by side: ten
        // silent players cost about one second, not ten.
        calls.append({name, bus.asyncCall(getAll, kCallTimeoutMs)});
    }
    QList<Player> players;
    for (auto& [name, call] : calls) {
        call.waitForFinished();
        const QDBusPendingReply<QVariantMap> reply = call;
        if (!reply.isError())
            players.append(playerFrom(name, reply));
    }
    return players;
}

} // namespace

MprisNowPlayingSource::MprisNowPlayingSource(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    // With one thread, overlapping readings queue up and are answered in the order they were asked
    // for.
    m_reader.setMaxThreadCount(1);
}

bool MprisNowPlayingSource::connect() {
    return m_bus.isConnected();
}

void MprisNowPlayingSource::read(std::function<void(std::optional<QString>)> done) {
    if (!m_bus.isConnected()) {
        // The answer is put off to the event loop so that done does not run before read has
        // returned, as on the normal path.
        QTimer::singleShot(0, this, [done] { done(QString()); });
        return;
    }
    // The worker uses its own copy of the connection and does not touch the source, which may be
    // destroyed meanwhile; self is only looked at back on the GUI thread.
    m_reader.start([self = QPointer<MprisNowPlayingSource>(this), bus = m_bus, done = std::move(done)] {
        std::optional<QList<Player>> players = readPlayers(bus);
        // Posted to the application object, not to the source, because the worker cannot know
        // whether the source still exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, players = std::move(players), done] {
                if (!self)
                    return;
                if (players)
                    self->pick(*players, done);
                else
                    done(QString());
            },
            Qt::QueuedConnection);
    });
}

void MprisNowPlayingSource::pick(const QList<Player>& players,
                                 const std::function<void(std::optional<QString>)>& done) {
    const Player* chosen = nullptr;
    // Of players with the same order, such as two names held by one connection, the first in the
    // list wins.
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
    // Staying with the picked player keeps the panel steady: while A plays and B starts too, A
    // stays; when A pauses, B is chosen and becomes m_lastPlaying; when B pauses as well, B is
    // still shown.
    if (newest(playing)) {
        chosen = named(m_picked, playing);
        if (!chosen)
            chosen = newest(playing);
        m_lastPlaying = chosen->name;
    } else {
        // m_lastPlaying is not changed here, so a paused player picked as a substitute does not
        // take the place of the one last heard.
        chosen = named(m_lastPlaying, paused);
        if (!chosen)
            chosen = newest(paused);
    }
    if (!chosen) {
        // Without a picked player send refuses commands, so they cannot reach one that has stopped
        // or left.
        m_picked.clear();
        done(QString());
        return;
    }
    m_picked = chosen->name;
    // Six fields in a fixed order. The texts went through oneLine, so none holds the separator and
    // splitting gives six parts again.
    done(QStringList{chosen->status, chosen->title, chosen->artist, chosen->album, seconds(chosen->length),
                     seconds(chosen->position)}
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
    // The call is not waited for, which keeps the GUI thread free; true means that the command was
    // sent, not that the player obeyed.
    m_bus.asyncCall(QDBusMessage::createMethodCall(m_picked, kPlayerPath, kPlayerInterface, method),
                    kCallTimeoutMs);
    return true;
}
