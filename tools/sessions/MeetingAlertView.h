#pragma once

#include "tools/sessions/MeetingEvent.h"

#include <QColor>
#include <QWidget>

class MeetingButton;
class MeetingsTool;
class TextLabel;

// The full-screen meeting alert: the meeting's title, time, service and countdown over a dark veil,
// with Join now, Snooze 1 min and Dismiss, and how many alerts wait behind it.
class MeetingAlertView : public QWidget {
    Q_OBJECT
public:
    MeetingAlertView(MeetingsTool& tool, const MeetingEvent& meeting, const QColor& accent,
                     QWidget* parent = nullptr);

    const MeetingEvent& meeting() const { return m_meeting; }
    MeetingButton* joinButton() const { return m_join; }
    MeetingButton* snoozeButton() const { return m_snooze; }
    MeetingButton* dismissButton() const { return m_dismiss; }
    // The countdown and the alerts waiting as they are now; the countdown also moves on at each refresh.
    void updateTexts();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeColumn();
    QWidget* makeDetails();
    QWidget* makeButtons();

    MeetingsTool& m_tool;
    MeetingEvent m_meeting;
    QColor m_accent;
    MeetingButton* m_join = nullptr;
    MeetingButton* m_snooze = nullptr;
    MeetingButton* m_dismiss = nullptr;
    TextLabel* m_countdown = nullptr;
    TextLabel* m_waiting = nullptr;
};
