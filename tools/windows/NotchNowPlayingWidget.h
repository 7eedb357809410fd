#pragma once

#include "tools/windows/NowPlayingModel.h"

#include <QTimer>
#include <QWidget>

class NotchSymbolButton;
class QStackedLayout;
class SessionClock;
class TextLabel;

// The now-playing cell of the unfolded notch panel: "Nothing playing", or the track with its progress
// and the three transport buttons.
class NotchNowPlayingWidget : public QWidget {
    Q_OBJECT
public:
    NotchNowPlayingWidget(NowPlayingModel& model, SessionClock& clock, QWidget* parent = nullptr);

    // Share of the track played at `now`: the reading's position, advanced since the reading while
    // it plays, within 0…1; 0 for a track of unknown length.
    static double progress(const NowPlayingModel::Track& track, const QDateTime& now);
    double progressNow() const;

    NotchSymbolButton* previousButton() const { return m_previous; }
    NotchSymbolButton* playPauseButton() const { return m_playPause; }
    NotchSymbolButton* nextButton() const { return m_next; }
    QWidget* artwork() const { return m_artwork; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildEmpty();
    QWidget* buildTrack();
    void refresh();
    void updateTicking();

    NowPlayingModel& m_model;
    SessionClock& m_clock;
    QStackedLayout* m_pages;
    QWidget* m_artwork = nullptr;
    TextLabel* m_title = nullptr;
    TextLabel* m_artist = nullptr;
    QWidget* m_progressLine = nullptr;
    NotchSymbolButton* m_previous = nullptr;
    NotchSymbolButton* m_playPause = nullptr;
    NotchSymbolButton* m_next = nullptr;
    QTimer m_tick;
};
