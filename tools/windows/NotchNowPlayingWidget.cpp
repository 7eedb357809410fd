/*
 * Shows either a "Nothing playing" page or a page with the track's cover, texts, progress line and
 * transport buttons. A change in the model runs refresh(), which picks the page, fills it and lets
 * updateTicking() start or stop the timer. The timer only repaints the progress line, which asks
 * progressNow() for the position at that moment, so no position is stored between paints. Button
 * presses go to the model as commands, and the widgets change only when the model signals a
 * change. Both pages have to exist before the first refresh(), which writes to their widgets.
 */
#include "tools/windows/NotchNowPlayingWidget.h"

#include "platform/clock/SessionClock.h"
#include "tools/windows/NotchSymbolButton.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

constexpr int kTickMs = 500;

QColor white(double opacity) {
    return Theme::withOpacity(Qt::white, opacity);
}

// Titles come from other programs: shown as text, never read as markup.
QString plainToolTip(const QString& text) {
    // The surrounding tag makes Qt treat the string as rich text, so the escaping holds: a title
    // like "<b>x</b>" shows its tags literally. The pre style keeps runs of spaces and stops
    // wrapping.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// The 44-point cover: the readings carry no image, so a gradient with a note.
class ArtworkTile : public QWidget {
public:
    explicit ArtworkTile(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 7, 7);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, QColor(0xFF, 0x6B, 0x8A));
        gradient.setColorAt(1, QColor(0x5E, 0x5C, 0xE6));
        painter.fillPath(tile, gradient);
        paintSymbol(painter, QRectF(rect()), QStringLiteral("music.note"), 11, white(0.75));
    }
};

// The 2-point progress capsule over its track.
class ProgressLine : public QWidget {
public:
    // The callback runs on every paint, so whatever it captures has to live as long as this line.
    ProgressLine(std::function<double()> progress, QWidget* parent)
        : QWidget(parent)
        , m_progress(std::move(progress)) {
        setFixedHeight(2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.13));
        painter.drawRoundedRect(QRectF(rect()), 1, 1);
        // Only negative values are caught here; the upper limit relies on the callback returning
        // at most 1, as progress() does.
        const double filled = width() * std::max(0.0, m_progress());
        if (filled > 0) {
            painter.setBrush(white(0.65));
            painter.drawRoundedRect(QRectF(0, 0, filled, height()), 1, 1);
        }
    }

private:
    std::function<double()> m_progress;
};

} // namespace

NotchNowPlayingWidget::NotchNowPlayingWidget(NowPlayingModel& model, SessionClock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_clock(clock)
    , m_pages(new QStackedLayout(this)) {
    // The order of these two calls fixes the page numbers that refresh() uses: 0 for empty, 1 for
    // the track.
    m_pages->addWidget(buildEmpty());
    m_pages->addWidget(buildTrack());
    m_tick.setInterval(kTickMs);
    // buildTrack() sets m_progressLine, so this connection has to come after it.
    connect(&m_tick, &QTimer::timeout, m_progressLine, qOverload<>(&QWidget::update));
    connect(&m_model, &NowPlayingModel::changed, this, &NotchNowPlayingWidget::refresh);
    refresh();
}

double NotchNowPlayingWidget::progress(const NowPlayingModel::Track& track, const QDateTime& now) {
    // Also keeps the division below away from zero.
    if (track.duration <= 0)
        return 0;
    double position = track.elapsed;
    // A paused track stays at its reading. A playing one moves on: 60 s elapsed, read 30 s ago, is
    // now at 90 s, and of 180 s that is 0.5.
    if (track.isPlaying)
        position += track.asOf.msecsTo(now) / 1000.0;
    // The clamp covers a track that has run past its end with no new reading yet, and a clock set
    // back to before the reading.
    return std::clamp(position, 0.0, track.duration) / track.duration;
}

double NotchNowPlayingWidget::progressNow() const {
    return m_model.track() ? progress(*m_model.track(), m_clock.now()) : 0;
}

QWidget* NotchNowPlayingWidget::buildEmpty() {
    // Created without a parent; adding the page to the stacked layout gives it one.
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* note = new NotchSymbolButton(QStringLiteral("music.note"), 10.5, white(0.18), page);
    // The button serves as a plain picture here, so it must not react to hover or clicks.
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setFixedSize(note->sizeHint());
    row->addWidget(note);
    row->addWidget(new TextLabel(QStringLiteral("Nothing playing"), 11.5, QFont::Normal, white(0.25), page));
    row->addStretch(1);
    return page;
}

QWidget* NotchNowPlayingWidget::buildTrack() {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    m_artwork = new ArtworkTile(page);
    row->addWidget(m_artwork);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addStretch(1);
    m_title = new TextLabel({}, 12, QFont::DemiBold, Qt::white, page);
    m_artist = new TextLabel({}, 10.5, QFont::Normal, white(0.5), page);
    m_progressLine = new ProgressLine([this] { return progressNow(); }, page);
    column->addWidget(m_title);
    column->addWidget(m_artist);
    column->addWidget(m_progressLine);
    column->addStretch(1);
    row->addLayout(column, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(11);
    m_previous = new NotchSymbolButton(QStringLiteral("backward.fill"), 10.5, white(0.75), page);
    m_playPause = new NotchSymbolButton(QStringLiteral("play.fill"), 14, Qt::white, page);
    m_next = new NotchSymbolButton(QStringLiteral("forward.fill"), 10.5, white(0.75), page);
    m_previous->setToolTip(QStringLiteral("Previous"));
    m_next->setToolTip(QStringLiteral("Next"));
    const std::pair<NotchSymbolButton*, NowPlayingModel::Command> commands[] = {
        {m_previous, NowPlayingModel::Command::previousTrack},
        {m_playPause, NowPlayingModel::Command::togglePlayPause},
        {m_next, NowPlayingModel::Command::nextTrack},
    };
    for (const auto& [button, command] : commands) {
        button->setFixedSize(button->sizeHint());
        // The command is captured by value, because the array it comes from is gone when this
        // method returns.
        connect(button, &QAbstractButton::clicked, this, [this, command] { m_model.send(command); });
        buttons->addWidget(button);
    }
    row->addLayout(buttons);
    return page;
}

void NotchNowPlayingWidget::refresh() {
    const std::optional<NowPlayingModel::Track>& track = m_model.track();
    m_pages->setCurrentIndex(track ? 1 : 0);
    // Without a track the last texts stay on the hidden page; they are replaced here before that
    // page is painted again.
    if (track) {
        m_title->setText(track->title);
        m_artist->setText(track->artist);
        m_artwork->setToolTip(plainToolTip(track->title + QStringLiteral(" — ") + track->artist));
        m_playPause->setSymbol(track->isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
        m_playPause->setToolTip(track->isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play"));
        // A paused track gets no ticks, so a new position shows only through this repaint.
        m_progressLine->update();
    }
    updateTicking();
}

// Only a playing track moves its bar, and only while it is on screen.
void NotchNowPlayingWidget::updateTicking() {
    // During construction the widget is not visible yet, so the timer first starts from
    // showEvent().
    const bool moving = isVisible() && m_model.track() && m_model.track()->isPlaying;
    // Starting a running QTimer begins its interval again, so frequent model changes would keep
    // putting off the tick.
    if (moving && !m_tick.isActive())
        m_tick.start();
    else if (!moving)
        m_tick.stop();
}

void NotchNowPlayingWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTicking();
}

void NotchNowPlayingWidget::hideEvent(QHideEvent* event) {
    // Nothing is lost while the timer rests: the next paint after showing works out the position
    // from the clock again.
    QWidget::hideEvent(event);
    updateTicking();
}
