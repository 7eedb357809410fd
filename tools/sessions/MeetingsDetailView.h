#pragma once

#include "platform/calendar/CalendarLeftOut.h"
#include "tools/sessions/MeetingEvent.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class AppState;
class MeetingsTool;
class PanelHeader;
class QVBoxLayout;
class TextLabel;

// The meetings page: calendar access or the next meeting with its join button, the meetings missed while
// away, the rest of today, the alert settings, a preview of the alert and a privacy note. Rebuilt when what
// it shows changes, and only then (a rebuild under the pointer loses a click); the countdown is updated in
// place.
class MeetingsDetailView : public QWidget {
    Q_OBJECT
public:
    MeetingsDetailView(MeetingsTool& tool, AppState& app, QWidget* parent = nullptr);

private:
    // Everything the page shows but the next meeting's countdown.
    struct Shown {
        bool alertEnabled = false;
        double leadMinutes = 0;
        bool autoOpenLink = false;
        bool playSound = false;
        bool authorized = false;
        bool accessRefused = false;
        QList<MeetingEvent> meetings; // the next one and the later ones listed
        QStringList times;            // their times as shown, which follow the time zone
        QList<CalendarLeftOut> leftOut;
        QList<MeetingEvent> missed;
        bool operator==(const Shown&) const = default;
    };

    Shown shown() const;
    void follow();
    void rebuild();
    QWidget* buildContent();
    QWidget* permissionCard();
    QWidget* nextMeetingCard(const MeetingEvent& meeting);
    QWidget* emptyCard();
    // The calendar files left out for `reason`, named.
    QWidget* leftOutNote(CalendarLeftOut::Reason reason, const QStringList& paths);
    QWidget* laterToday();
    QWidget* missedWhileAway();
    QWidget* meetingRow(const MeetingEvent& meeting);
    QWidget* alertSection();
    QWidget* previewButton();

    MeetingsTool& m_tool;
    AppState& m_app;
    PanelHeader* m_header;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    std::optional<Shown> m_shown;
    QPointer<TextLabel> m_countdown;
};
