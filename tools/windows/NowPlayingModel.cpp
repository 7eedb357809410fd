/*
 * Reads a now-playing source and turns each reading into a Track. start() connects, reads once
 * straight away and then lets the clock's repeating timer call fetch(). Each reading comes back
 * through a callback that clears the in-flight flag and, while the model is started, passes the
 * text to applyFallback. Track changes go through setTrack, which emits changed() only for a
 * different value.
 */
#include "tools/windows/NowPlayingModel.h"

#include "core/FileLog.h"
#include "platform/nowplaying/NowPlayingSource.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <charconv>
#include <cmath>

namespace {

constexpr std::chrono::seconds kPollPeriod{2};
constexpr int kRefreshAfterCommandMs = 250;
const QChar kSeparator(0x1F);

// A decimal number that is the whole field, in the C locale; anything else is 0.
double number(const QString& field) {
    for (QChar c : field) {
        if (c.unicode() > 0x7F)
            return 0;
    }
    const QByteArray bytes = field.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars takes no leading plus sign, so it is skipped here: "+3.5" reads as 3.5.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The stop check refuses trailing text such as "12s"; isfinite refuses "inf" and "nan", which
    // from_chars accepts.
    if (field.isEmpty() || error != std::errc() || stop != end || !std::isfinite(value))
        return 0;
    return value;
}

} // namespace

NowPlayingModel::NowPlayingModel(NowPlayingSource& source, SessionClock& clock, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_clock(clock) {}

NowPlayingModel::~NowPlayingModel() = default;

void NowPlayingModel::start() {
    if (m_started)
        return;
    m_started = true;
    // A failed connect only leaves m_canSend false: readings still run, and send() then does no
    // more than schedule one.
    if (m_source.connect())
        m_canSend = true;
    else
        appLog(QStringLiteral("MediaRemote: dlopen failed"), QStringLiteral("ERROR"));
    runFallback();
    startPolling();
}

void NowPlayingModel::stop() {
    m_pollTimer.reset();
    setTrack(std::nullopt);
    m_artwork.reset();
    m_started = false;
}

void NowPlayingModel::send(Command command) {
    if (m_canSend)
        m_source.send(static_cast<int>(command));
    // Reads again soon after the command instead of waiting for the next poll. With this as the
    // context object, the call is dropped if the model is destroyed first.
    QTimer::singleShot(kRefreshAfterCommandMs, this, &NowPlayingModel::fetch);
}

void NowPlayingModel::fetch() {
    runFallback();
}

void NowPlayingModel::startPolling() {
    QPointer<NowPlayingModel> self(this);
    m_pollTimer = m_clock.repeat(kPollPeriod, [self] {
        if (self)
            self->fetch();
    });
}

void NowPlayingModel::runFallback() {
    // One reading at a time; ticks that fall during one are dropped, not queued.
    if (m_fallbackInFlight)
        return;
    m_fallbackInFlight = true;
    QPointer<NowPlayingModel> self(this);
    // The callback may come after the model is gone or stopped; a late result must not bring back
    // the track that stop() cleared.
    m_source.read([self](std::optional<QString> output) {
        if (!self)
            return;
        self->m_fallbackInFlight = false;
        if (self->m_started)
            self->applyFallback(output);
    });
}

void NowPlayingModel::applyFallback(const std::optional<QString>& output) {
    if (!output || output->isEmpty()) {
        setTrack(std::nullopt);
        m_artwork.reset();
        return;
    }
    const QStringList fields = output->split(kSeparator);
    // The fields are state, title, artist, album, duration and elapsed. A reading with fewer than
    // six leaves the previous track in place.
    if (fields.size() < 6)
        return;
    const QString title = fields[1].trimmed();
    const QString artist = fields[2].trimmed();
    if (title.isEmpty() && artist.isEmpty()) {
        setTrack(std::nullopt);
        m_artwork.reset();
        return;
    }
    // asOf counts in the comparison, so the same song read at a later time is a new value and
    // emits changed().
    setTrack(Track{title, artist, fields[3].trimmed(), number(fields[4]), number(fields[5]),
                   fields[0] == QLatin1String("Playing"), m_clock.now()});
    m_artwork.reset();
}

void NowPlayingModel::setTrack(std::optional<Track> track) {
    if (track == m_track)
        return;
    m_track = std::move(track);
    emit changed();
}
