#pragma once

#include "app/AppPorts.h"
#include "app/QuinbleTool.h"
#include "platform/calendar/CalendarAccess.h"
#include "platform/calendar/CalendarEvent.h"
#include "platform/clock/SessionClock.h"
#include "tools/sessions/MeetingEvent.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <memory>
#include <optional>

class CalendarStore;
class LinkOpener;
class MeetingAlertController;
class SoundPlayer;
class UserDefaults;

// Today's meetings from the user's calendars and, while the alert is on, a full-screen alert shortly
// before the next one starts, once per meeting.
class MeetingsTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit MeetingsTool(const AppPorts& ports, QObject* parent = nullptr);
    ~MeetingsTool() override;

    bool alertEnabled() const { return m_alertEnabled; }
    void setAlertEnabled(bool on);
    double leadMinutes() const { return m_leadMinutes; }
    void setLeadMinutes(double minutes);
    bool autoOpenLink() const { return m_autoOpenLink; }
    void setAutoOpenLink(bool on);
    bool playSound() const { return m_playSound; }
    void setPlaySound(bool on);

    bool authorized() const { return m_authorized; }
    const QList<MeetingEvent>& upcoming() const { return m_upcoming; }
    const std::optional<MeetingEvent>& nextMeeting() const { return m_nextMeeting; }
    // The calendar's access, read afresh (the page words its permission card by it).
    CalendarAccess calendarAccess() const;
    QDateTime now() const { return m_clock.now(); }

    bool isActive() const override { return m_alertEnabled && m_authorized; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override;

    void refresh();
    void requestAccess();
    void startMonitor();
    void tick();
    void fire(const MeetingEvent& event);
    void snooze(const MeetingEvent& event, int minutes);
    void previewAlert();
    // The join buttons of the page and the alert: opens the meeting's link, then closes the alert.
    void join(const MeetingEvent& event);
    MeetingAlertController& alertController();

    static MeetingEvent makeEvent(const CalendarEvent& event);
    static std::optional<QString> meetingLink(const CalendarEvent& event);
    static bool isMeetingHost(const std::optional<QString>& host);
    // Whether the join buttons can open the meeting's link: an http or https link with a host.
    static bool hasWebLink(const MeetingEvent& event);

private:
    void setAuthorized(bool authorized);
    void finishAccessRequest();
    bool openLink(const QString& link);

    UserDefaults& m_defaults;
    SessionClock& m_clock;
    SoundPlayer& m_sounds;
    CalendarStore& m_calendar;
    LinkOpener& m_links;

    bool m_alertEnabled;
    double m_leadMinutes;
    bool m_autoOpenLink;
    bool m_playSound;
    bool m_authorized = false;
    QList<MeetingEvent> m_upcoming;
    std::optional<MeetingEvent> m_nextMeeting;
    std::unique_ptr<SessionClock::Timer> m_monitor;
    QSet<QString> m_alertedIDs;
    QHash<QString, QDateTime> m_snoozedUntil;
    std::unique_ptr<MeetingAlertController> m_alertController;
};
