#pragma once

#include "platform/nowplaying/NowPlayingSource.h"

#include <QDBusConnection>
#include <QObject>
#include <QThreadPool>

// Now playing from the MPRIS players on the session bus, each call given one second. Any program on
// the bus can be a player, so what players send is read on a worker thread and cut there to one line
// of a few hundred characters per field; the GUI thread only picks among the results. A reading picks
// the player that plays (of several, the one picked before, else the newest connection), else the one
// last seen playing if it is paused, else the newest paused one.
class MprisNowPlayingSource : public QObject, public NowPlayingSource {
    Q_OBJECT
public:
    explicit MprisNowPlayingSource(QDBusConnection bus, QObject* parent = nullptr);

    bool connect() override;
    void read(std::function<void(std::optional<QString> output)> done) override;
    bool send(int code) override;

    struct Player;

private:
    void pick(const QList<Player>& players, const std::function<void(std::optional<QString>)>& done);

    QDBusConnection m_bus;
    QString m_picked;      // bus name of the player of the last reading
    QString m_lastPlaying; // bus name of the player last seen playing
    QThreadPool m_reader;  // one reading at a time
};
