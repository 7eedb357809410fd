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
// before each one starts, once per meeting and start. The calendars are read on a worker thread, one read
// at a time: asking during a read queues exactly one more. What a read has read so far, files changed
// since the last read first, reaches the list and the alerts as the read goes on.
class MeetingsTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit MeetingsTool(const AppPorts& ports, QObject* parent = nullptr);
    // Stops a running read and waits for it to end: it reads a port that the app model does not own.
    ~MeetingsTool() override;

    // The lead time the page offers, in minutes; a stored one is read into it.
    static constexpr double kMinLead = 1;
    static constexpr double kMaxLead = 15;
    // An alert may still fire until five minutes after the start.
    static constexpr qint64 kLateLimitSeconds = 300;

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
    // Today's meetings whose alerts waited behind another until they had ended, in start order.
    const QList<MeetingEvent>& missed() const { return m_missed; }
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
    // The alert controller let these meetings' alerts go unseen: they ended while they waited.
    void noteMissed(const QList<MeetingEvent>& meetings);

    static MeetingEvent makeEvent(const CalendarEvent& event);
    static std::optional<QString> meetingLink(const CalendarEvent& event);
    static bool isMeetingHost(const std::optional<QString>& host);
    // Whether the join buttons can open the meeting's link: an http or https link with a host.
    static bool hasWebLink(const MeetingEvent& event);

private:
    static MeetingEvent makeEvent(const CalendarEvent& event, const std::optional<QString>& link);
    // Today's meetings from `events`: those not all-day that have not ended at `now`, in start order.
    static QList<MeetingEvent> upcomingMeetings(QList<CalendarEvent> events, const QDateTime& now);
    void takePart(const QStringList& files, const QList<MeetingEvent>& meetings,
                  const QList<CalendarLeftOut>& leftOut);
    void finishRefresh(QList<MeetingEvent> upcoming, QList<CalendarLeftOut> leftOut);
    void setUpcoming(QList<MeetingEvent> upcoming, QList<CalendarLeftOut> leftOut);
    void checkAlert();
    // Whether the meeting's alert is to fire now: in its window, not alerted for this start, not snoozed.
    bool isDue(const MeetingEvent& meeting, const QDateTime& now) const;
    static QString seriesKey(const MeetingEvent& meeting);
    // The alert's sound and, when asked for, the meeting's link.
    void announce(const MeetingEvent& event);
    void closeAlertOf(const MeetingEvent& event);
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
    QList<MeetingEvent> m_missed;
    // What the last whole read brought; and what the read under way has read so far, and from which files.
    QList<MeetingEvent> m_lastRead;
    QList<CalendarLeftOut> m_lastLeftOut;
    QList<MeetingEvent> m_partMeetings;
    QList<CalendarLeftOut> m_partLeftOut;
    QSet<QString> m_partFiles;
    std::unique_ptr<SessionClock::Timer> m_monitor;
    // Per meeting id, the starts its alert fired for: each alerts once, and once more only when moved.
    QHash<QString, QSet<QDateTime>> m_alerted;
    QHash<QString, QDateTime> m_snoozedUntil;
    // Per calendar file, when it alerted in the last hour.
    QHash<QString, QList<QDateTime>> m_calendarAlerts;
    std::unique_ptr<MeetingAlertController> m_alertController;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_checkAfterRead = false;
    std::stop_source m_stopReads;
    // Last, so that it is destroyed first and a running read ends before what it reads.
    QThreadPool m_worker;
};
