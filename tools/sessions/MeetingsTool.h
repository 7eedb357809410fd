#pragma once

#include "app/AppPorts.h"
#include "app/QuinbleTool.h"
#include "platform/calendar/CalendarAccess.h"
#include "platform/calendar/CalendarEvent.h"
#include "platform/calendar/CalendarLeftOut.h"
#include "platform/clock/SessionClock.h"
#include "tools/sessions/MeetingEvent.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <stop_token>

class CalendarStore;
class LinkOpener;
class MeetingAlertController;
class SoundPlayer;
class UserDefaults;

// Today's meetings from the user's calendars and, while the alert is on, a full-screen alert shortly
// before each one starts, once per meeting. The calendars are read on a worker thread, one read at a
// time: asking during a read queues exactly one more, and a tick decides on what it brings back.
class MeetingsTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit MeetingsTool(const AppPorts& ports, QObject* parent = nullptr);
    // Stops a running read and waits for it to end: it reads a port that the app model does not own.
    ~MeetingsTool() override;

    // The lead time the page offers, in minutes; a stored one is read into it.
    static constexpr double kMinLead = 1;
    static constexpr double kMaxLead = 15;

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
    // The calendar files the last read left out, wholly or in part: some meetings may be missing.
    const QList<CalendarLeftOut>& leftOutCalendars() const { return m_leftOut; }
    // The calendar's access, read afresh (the page words its permission card by it).
    CalendarAccess calendarAccess() const;
    QDateTime now() const { return m_clock.now(); }

    bool isActive() const override { return m_alertEnabled && m_authorized; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override;

    void refresh();
    bool isRefreshing() const { return m_reading; }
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
    static MeetingEvent makeEvent(const CalendarEvent& event, const std::optional<QString>& link);
    // Today's meetings from `events`: those not all-day that have not ended at `now`, in start order.
    static QList<MeetingEvent> upcomingMeetings(QList<CalendarEvent> events, const QDateTime& now);
    void finishRefresh(QList<MeetingEvent> upcoming, QList<CalendarLeftOut> leftOut);
    void checkAlert();
    // Whether the meeting's alert is to fire now: in its window, neither alerted nor snoozed, and no other
    // occurrence of its series alerted and still in its own window.
    bool isDue(const MeetingEvent& meeting, const QDateTime& now) const;
    // When the calendar last alerted, in milliseconds since the epoch; the least value if never.
    qint64 lastAlert(const QString& calendar) const;
    static QString seriesKey(const MeetingEvent& meeting);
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
    QList<CalendarLeftOut> m_leftOut;
    std::unique_ptr<SessionClock::Timer> m_monitor;
    QSet<QString> m_alertedIDs;
    QHash<QString, QDateTime> m_snoozedUntil;
    // Per series, the occurrence last alerted and its start; per calendar file, when it last alerted.
    struct SeriesAlert {
        QString id;
        QDateTime start;
    };
    QHash<QString, SeriesAlert> m_seriesAlerts;
    QHash<QString, qint64> m_calendarAlerts;
    std::unique_ptr<MeetingAlertController> m_alertController;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_checkAfterRead = false;
    std::stop_source m_stopReads;
    // Last, so that it is destroyed first and a running read ends before what it reads.
    QThreadPool m_worker;
};
