#include "tools/sessions/MeetingsTool.h"

#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/audio/SoundPlayer.h"
#include "platform/calendar/CalendarStore.h"
#include "platform/links/LinkOpener.h"
#include "tools/sessions/LinkScanner.h"
#include "tools/sessions/MeetingAlertController.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>

using namespace std::chrono_literals;

namespace {

const QString kAlert = QStringLiteral("meet.alert");
const QString kLead = QStringLiteral("meet.lead");
const QString kAutoOpen = QStringLiteral("meet.autoOpen");
const QString kSound = QStringLiteral("meet.sound");

constexpr std::chrono::seconds kMonitorPeriod{20};
// A calendar's alerts, and the occurrences of a series, within this long tell how much it wants the alert.
constexpr qint64 kQuietSeconds = 3600;
// What was alerted is kept this long after the start: a clock set back a little alerts nothing twice.
constexpr qint64 kKeepAlertedSeconds = 24 * 3600;
// Calendar text is outside input: the link scan reads no more than this.
constexpr qsizetype kMaxScannedText = 64 * 1024;
// A title is shown on one or a few lines: more than this never fits, and laying it out would hold up the
// GUI.
constexpr qsizetype kMaxShownTitle = 200;

const QColor kFallbackColor(10, 132, 255);
const QString kDemoLink = QStringLiteral("https://meet.google.invalid/abc-defg-hij");
// Ids of events without a UID are derived from what the event shows, so they stay put across refreshes.
const QUuid kStableIdNamespace(QStringLiteral("{6d2f4c1e-8a73-4f0b-9f3e-5b1d7c2a9e40}"));

void log(const QString& message) {
    systemLog(QStringLiteral("Meetings"), message);
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

int rawValue(CalendarAccess access) {
    return static_cast<int>(access);
}

// The title as it can be shown: on one line of text, and no longer than any label shows.
QString shownTitle(const QString& title) {
    QString shown = title.left(kMaxShownTitle + 1);
    if (shown.size() > kMaxShownTitle) {
        shown.truncate(shown.at(kMaxShownTitle - 1).isHighSurrogate() ? kMaxShownTitle - 1 : kMaxShownTitle);
        shown += u'…';
    }
    return shown.simplified();
}

QString eventId(const CalendarEvent& event) {
    if (event.uid.isEmpty()) {
        const QString key = event.calendar + u'\n' + event.start.toUTC().toString(Qt::ISODateWithMs) + u'\n' +
                            event.end.toUTC().toString(Qt::ISODateWithMs) + u'\n' +
                            event.title.value_or(QString());
        return QUuid::createUuidV5(kStableIdNamespace, key).toString(QUuid::WithoutBraces);
    }
    // Exporters number their UIDs and accounts hold copies of one meeting: a meeting is known by its
    // calendar too. Occurrences of one series share the UID.
    QString id = event.calendar + u'\n' + event.uid;
    if (event.occurrence)
        id += u'/' + event.occurrence->toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    return id;
}

} // namespace

MeetingsTool::MeetingsTool(const AppPorts& ports, QObject* parent)
    : QuinbleTool(ToolID::meetings, parent)
    , m_defaults(ports.defaults)
    , m_clock(ports.clock)
    , m_sounds(ports.sounds)
    , m_calendar(ports.calendar)
    , m_links(ports.links)
    , m_alertEnabled(defaultsBool(m_defaults, kAlert, true))
    , m_leadMinutes(defaultsDoubleIn(m_defaults, kLead, 2, kMinLead, kMaxLead))
    , m_autoOpenLink(defaultsBool(m_defaults, kAutoOpen, true))
    , m_playSound(defaultsBool(m_defaults, kSound, true)) {
    m_worker.setMaxThreadCount(1);
    const CalendarAccess access = m_calendar.access();
    m_authorized = access == CalendarAccess::fullAccess;
    log(QStringLiteral("init — authStatus rawValue=%1 authorized=%2")
            .arg(rawValue(access))
            .arg(boolText(m_authorized)));
    if (!m_authorized)
        return;
    // Reading the calendars waits until the event loop runs, so it never holds up start-up; in the
    // application it also waits for the first painted dashboard, as it loads the calendar module.
    QTimer::singleShot(ports.firstModuleReadDelay, this, [this] {
        refresh();
        if (m_alertEnabled)
            startMonitor();
    });
}

MeetingsTool::~MeetingsTool() {
    // Quitting never waits for a large calendar to be read.
    m_stopReads.request_stop();
    m_worker.waitForDone();
}

void MeetingsTool::setAlertEnabled(bool on) {
    m_defaults.setBool(kAlert, on);
    if (m_alertEnabled != on) {
        m_alertEnabled = on;
        emit changed();
    }
    if (on)
        startMonitor();
    else
        m_monitor.reset();
}

void MeetingsTool::setLeadMinutes(double minutes) {
    m_defaults.setDouble(kLead, minutes);
    if (m_leadMinutes != minutes) {
        m_leadMinutes = minutes;
        emit changed();
    }
}

void MeetingsTool::setAutoOpenLink(bool on) {
    m_defaults.setBool(kAutoOpen, on);
    if (m_autoOpenLink != on) {
        m_autoOpenLink = on;
        emit changed();
    }
}

void MeetingsTool::setPlaySound(bool on) {
    m_defaults.setBool(kSound, on);
    if (m_playSound != on) {
        m_playSound = on;
        emit changed();
    }
}

void MeetingsTool::setAuthorized(bool authorized) {
    if (m_authorized == authorized)
        return;
    m_authorized = authorized;
    emit changed();
}

CalendarAccess MeetingsTool::calendarAccess() const {
    return m_calendar.access();
}

QString MeetingsTool::status() const {
    if (!m_authorized)
        return QStringLiteral("Grant calendar access");
    if (!m_nextMeeting)
        return QStringLiteral("No meetings today");
    return QStringLiteral("Next · ") + m_nextMeeting->title + u' ' + m_nextMeeting->startsIn(m_clock.now());
}

QColor MeetingsTool::statusColor() const {
    return isActive() ? Theme::greenSoft : Theme::textMuted;
}

void MeetingsTool::setActive(bool on) {
    if (on && !m_authorized)
        requestAccess();
    setAlertEnabled(on);
}

void MeetingsTool::requestAccess() {
    const CalendarAccess access = m_calendar.access();
    log(QStringLiteral("requestAccess tapped — status rawValue=%1").arg(rawValue(access)));
    switch (access) {
    case CalendarAccess::restricted:
    case CalendarAccess::denied: {
        const bool opened = m_calendar.openAccessSettings();
        log(QStringLiteral("status denied/restricted → opened Settings url result=%1").arg(boolText(opened)));
        return;
    }
    case CalendarAccess::fullAccess:
    case CalendarAccess::writeOnly:
        log(QStringLiteral("status already authorized → refreshing"));
        setAuthorized(access == CalendarAccess::fullAccess);
        refresh();
        return;
    case CalendarAccess::notDetermined:
        break;
    }
    log(QStringLiteral("status notDetermined → calling requestFullAccessToEvents"));
    QPointer<MeetingsTool> self(this);
    m_calendar.requestFullAccess([self](bool granted, std::optional<QString> error) {
        log(QStringLiteral("request callback granted=%1 error=%2")
                .arg(boolText(granted), error.value_or(QStringLiteral("nil"))));
        // The answer may come from another thread; the tool is touched on its own only.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->finishAccessRequest();
            },
            Qt::QueuedConnection);
    });
}

void MeetingsTool::finishAccessRequest() {
    setAuthorized(m_calendar.access() == CalendarAccess::fullAccess);
    refresh();
    if (m_alertEnabled)
        startMonitor();
}

void MeetingsTool::refresh() {
    setAuthorized(m_calendar.access() == CalendarAccess::fullAccess);
    if (!m_authorized)
        return;
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    const QDateTime now = m_clock.now();
    const QDateTime local = now.toLocalTime();
    const QDateTime endOfDay = QDateTime(local.date().addDays(1), QTime(0, 0), local.timeSpec());
    if (!endOfDay.isValid())
        return;
    // Today, and as far past midnight as an alert may look ahead.
    const QDateTime end = std::max(endOfDay, now.addMSecs(qint64(m_leadMinutes * 60 * 1000)));
    m_reading = true;
    // Files may be slow, large or hostile: the GUI thread never waits for them.
    m_worker.start([this, now, end, stop = m_stopReads.get_token()] {
        const auto progress = [this, now](CalendarReadPart part) {
            QList<MeetingEvent> meetings = upcomingMeetings(std::move(part.read.events), now);
            QMetaObject::invokeMethod(
                this,
                [this, files = std::move(part.files), meetings = std::move(meetings),
                 leftOut = std::move(part.read.leftOut)] { takePart(files, meetings, leftOut); },
                Qt::QueuedConnection);
        };
        CalendarRead read = m_calendar.events(now, end, stop, progress);
        QList<MeetingEvent> upcoming = upcomingMeetings(std::move(read.events), now);
        QMetaObject::invokeMethod(
            this,
            [this, upcoming = std::move(upcoming), leftOut = std::move(read.leftOut)]() mutable {
                finishRefresh(std::move(upcoming), std::move(leftOut));
            },
            Qt::QueuedConnection);
    });
}

namespace {

QList<MeetingEvent> mergedByStart(const QList<MeetingEvent>& first, const QList<MeetingEvent>& second) {
    QList<MeetingEvent> merged;
    merged.reserve(first.size() + second.size());
    std::merge(first.cbegin(), first.cend(), second.cbegin(), second.cend(), std::back_inserter(merged),
               [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
    return merged;
}

} // namespace

// The files read so far take the place of what the last read had of them; the others stay as they were.
void MeetingsTool::takePart(const QStringList& files, const QList<MeetingEvent>& meetings,
                            const QList<CalendarLeftOut>& leftOut) {
    for (const QString& file : files)
        m_partFiles.insert(file);
    m_partMeetings = mergedByStart(m_partMeetings, meetings);
    m_partLeftOut.append(leftOut);
    const QDateTime now = m_clock.now();
    QList<MeetingEvent> rest = m_lastRead;
    rest.removeIf([&](const MeetingEvent& m) { return m.end <= now || m_partFiles.contains(m.calendar); });
    QList<CalendarLeftOut> restLeftOut = m_lastLeftOut;
    restLeftOut.removeIf([&](const CalendarLeftOut& file) { return m_partFiles.contains(file.path); });
    setUpcoming(mergedByStart(m_partMeetings, rest), m_partLeftOut + restLeftOut);
    if (m_monitor)
        checkAlert();
}

void MeetingsTool::finishRefresh(QList<MeetingEvent> upcoming, QList<CalendarLeftOut> leftOut) {
    m_reading = false;
    m_partMeetings.clear();
    m_partLeftOut.clear();
    m_partFiles.clear();
    m_lastRead = upcoming;
    m_lastLeftOut = leftOut;
    setUpcoming(std::move(upcoming), std::move(leftOut));
    if (std::exchange(m_checkAfterRead, false) || m_monitor)
        checkAlert();
    if (std::exchange(m_readAgain, false))
        refresh();
}

void MeetingsTool::setUpcoming(QList<MeetingEvent> upcoming, QList<CalendarLeftOut> leftOut) {
    m_nextMeeting = upcoming.isEmpty() ? std::nullopt : std::optional(upcoming.first());
    m_upcoming = std::move(upcoming);
    m_leftOut = std::move(leftOut);
    const QDateTime local = m_clock.now().toLocalTime();
    const QDateTime startOfDay(local.date(), QTime(0, 0), local.timeSpec());
    m_missed.removeIf([&startOfDay](const MeetingEvent& meeting) { return meeting.end <= startOfDay; });
    // Also when the list is the same: the countdowns shown ("in 4 min") have moved on.
    emit changed();
}

QList<MeetingEvent> MeetingsTool::upcomingMeetings(QList<CalendarEvent> events, const QDateTime& now) {
    // A cancelled meeting is no meeting: no alert, and not listed.
    events.removeIf([&](const CalendarEvent& e) { return e.allDay || e.cancelled || e.end <= now; });
    std::stable_sort(events.begin(), events.end(),
                     [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    // The occurrences of a series share their texts (the same string data): their link is looked for
    // once, not once per occurrence.
    using Text = std::pair<quintptr, qsizetype>;
    using Texts = std::tuple<Text, Text, Text>;
    const auto data = [](const std::optional<QString>& text) {
        return text ? Text{reinterpret_cast<quintptr>(text->constData()), text->size()} : Text{0, -1};
    };
    std::map<Texts, std::optional<QString>> links;
    QList<MeetingEvent> upcoming;
    upcoming.reserve(events.size());
    for (const CalendarEvent& event : events) {
        const Texts texts{data(event.url), data(event.location), data(event.notes)};
        auto link = links.find(texts);
        if (link == links.end())
            link = links.emplace(texts, meetingLink(event)).first;
        upcoming.append(makeEvent(event, link->second));
    }
    return upcoming;
}

void MeetingsTool::startMonitor() {
    if (m_monitor || !m_authorized)
        return;
    QPointer<MeetingsTool> self(this);
    m_monitor = m_clock.repeat(kMonitorPeriod, [self] {
        if (self)
            self->tick();
    });
    tick();
}

void MeetingsTool::tick() {
    // The alert is decided on what the read this tick starts brings back, files changed since the last
    // read first; while an earlier read goes on, at once on what it has read so far.
    const bool wasReading = m_reading;
    m_checkAfterRead = true;
    refresh();
    if (wasReading || !m_reading)
        checkAlert();
}

// Every meeting whose alert window opens gets its alert at once. Those that want the alert least come
// first, so that however many meetings of other calendars or series want it, a meeting of its own is
// shown; the rest wait their turn behind the alert shown.
void MeetingsTool::checkAlert() {
    m_checkAfterRead = false;
    if (!m_alertEnabled)
        return;
    const QDateTime now = m_clock.now();
    for (QList<QDateTime>& times : m_calendarAlerts)
        times.removeIf([&now](const QDateTime& time) { return time.secsTo(now) >= kQuietSeconds; });
    m_calendarAlerts.removeIf([](const auto& item) { return item.value().isEmpty(); });
    for (QSet<QDateTime>& starts : m_alerted)
        starts.removeIf([&now](const QDateTime& start) { return start.secsTo(now) >= kKeepAlertedSeconds; });
    m_alerted.removeIf([](const auto& item) { return item.value().isEmpty(); });
    QList<const MeetingEvent*> due;
    for (const MeetingEvent& meeting : m_upcoming) {
        if (isDue(meeting, now))
            due.append(&meeting);
    }
    if (due.isEmpty())
        return;
    // How many alerts each wants: those of its calendar in the last hour and now, and the occurrences of
    // its series within an hour of it.
    QHash<QString, int> dueOfCalendar;
    QHash<QString, QList<QDateTime>> seriesStarts;
    for (const MeetingEvent* meeting : due) {
        ++dueOfCalendar[meeting->calendar];
        if (!meeting->uid.isEmpty())
            seriesStarts.insert(seriesKey(*meeting), {});
    }
    for (const MeetingEvent& meeting : m_upcoming) {
        if (meeting.uid.isEmpty())
            continue;
        const auto starts = seriesStarts.find(seriesKey(meeting));
        if (starts != seriesStarts.end())
            starts->append(meeting.start);
    }
    QList<std::pair<int, const MeetingEvent*>> ranked;
    for (const MeetingEvent* meeting : due) {
        int wanted =
            int(m_calendarAlerts.value(meeting->calendar).size()) + dueOfCalendar.value(meeting->calendar);
        if (!meeting->uid.isEmpty()) {
            for (const QDateTime& start : seriesStarts.value(seriesKey(*meeting)))
                wanted += qAbs(start.secsTo(meeting->start)) < kQuietSeconds ? 1 : 0;
            --wanted; // itself
        }
        ranked.append({wanted, meeting});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::optional<MeetingEvent> shown;
    for (const auto& [rank, meeting] : ranked) {
        // A calendar may list one meeting twice: it alerts once.
        if (!isDue(*meeting, now))
            continue;
        m_alerted[meeting->id].insert(meeting->start);
        m_calendarAlerts[meeting->calendar].append(now);
        // A snoozed meeting comes back on screen when its snooze runs out, whatever else is shown.
        const bool snoozeOver = m_snoozedUntil.remove(meeting->id);
        if (alertController().queueAlert(*meeting, snoozeOver ? MeetingAlertController::kFirstRank : rank))
            shown = *meeting;
    }
    // The sound and the link once, for the alert that comes on screen.
    if (shown)
        announce(*shown);
}

bool MeetingsTool::isDue(const MeetingEvent& meeting, const QDateTime& now) const {
    const auto alerted = m_alerted.constFind(meeting.id);
    if (alerted != m_alerted.cend() && alerted->contains(meeting.start))
        return false;
    const auto snoozed = m_snoozedUntil.constFind(meeting.id);
    if (snoozed != m_snoozedUntil.cend() && now < *snoozed)
        return false;
    const double lead = m_leadMinutes * 60;
    const double untilStart = static_cast<double>(now.msecsTo(meeting.start)) / 1000.0;
    return untilStart <= lead && untilStart > -kLateLimitSeconds;
}

QString MeetingsTool::seriesKey(const MeetingEvent& meeting) {
    return meeting.uid.isEmpty() ? meeting.id : meeting.calendar + u'\n' + meeting.uid;
}

void MeetingsTool::noteMissed(const QList<MeetingEvent>& meetings) {
    if (meetings.isEmpty())
        return;
    log(QStringLiteral("missed while away: “%1” at %2%3")
            .arg(meetings.first().title, meetings.first().start.toString(Qt::ISODate),
                 meetings.size() > 1 ? QStringLiteral(" and %1 more").arg(meetings.size() - 1) : QString()));
    m_missed.append(meetings);
    std::stable_sort(m_missed.begin(), m_missed.end(),
                     [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
    emit changed();
}

void MeetingsTool::fire(const MeetingEvent& event) {
    announce(event);
    alertController().showAlert(event);
}

void MeetingsTool::announce(const MeetingEvent& event) {
    if (m_playSound)
        m_sounds.play(QStringLiteral("Ping"));
    // Only a link a meeting service chose opens by itself; the event's own other links wait for a click.
    if (m_autoOpenLink && event.url && isMeetingHost(linkHost(*event.url)))
        openLink(*event.url);
}

void MeetingsTool::snooze(const MeetingEvent& event, int minutes) {
    m_snoozedUntil.insert(event.id, m_clock.now().addSecs(qint64(minutes) * 60));
    const auto alerted = m_alerted.find(event.id);
    if (alerted != m_alerted.end())
        alerted->remove(event.start);
    closeAlertOf(event);
}

// The meeting's alert, shown or waiting, is answered; without one, the alert shown is closed.
void MeetingsTool::closeAlertOf(const MeetingEvent& event) {
    if (!alertController().withdraw(event.id))
        alertController().closeAlert();
}

void MeetingsTool::previewAlert() {
    if (m_nextMeeting) {
        fire(*m_nextMeeting);
        return;
    }
    const QDateTime now = m_clock.now();
    fire(MeetingEvent{QStringLiteral("demo"), QStringLiteral("Design Review"), now.addSecs(120),
                      now.addSecs(1920), kDemoLink, 5, kFallbackColor, QString(), QStringLiteral("demo")});
}

void MeetingsTool::join(const MeetingEvent& event) {
    if (event.url)
        openLink(*event.url);
    closeAlertOf(event);
}

bool MeetingsTool::hasWebLink(const MeetingEvent& event) {
    return event.url && isWebLink(QUrl(*event.url)) && linkHost(*event.url);
}

// Calendar text chooses the link: only web links leave the application.
bool MeetingsTool::openLink(const QString& link) {
    const QUrl url(link);
    if (!isWebLink(url)) {
        log(QStringLiteral("not opening a link that is no web link: ") + url.scheme());
        return false;
    }
    return m_links.open(url);
}

MeetingAlertController& MeetingsTool::alertController() {
    if (!m_alertController)
        m_alertController = std::make_unique<MeetingAlertController>(*this);
    return *m_alertController;
}

MeetingEvent MeetingsTool::makeEvent(const CalendarEvent& event) {
    return makeEvent(event, meetingLink(event));
}

MeetingEvent MeetingsTool::makeEvent(const CalendarEvent& event, const std::optional<QString>& link) {
    return MeetingEvent{eventId(event),
                        shownTitle(event.title.value_or(QStringLiteral("Untitled"))),
                        event.start,
                        event.end,
                        link,
                        event.attendees,
                        event.calendarColor.value_or(kFallbackColor),
                        event.calendar,
                        event.uid};
}

std::optional<QString> MeetingsTool::meetingLink(const CalendarEvent& event) {
    if (event.url && isMeetingHost(linkHost(*event.url)))
        return event.url;
    QStringList parts;
    if (event.location)
        parts.append(*event.location);
    if (event.notes)
        parts.append(*event.notes);
    const QString text = parts.join(u'\n').left(kMaxScannedText);
    for (const QString& link : findLinks(text)) {
        if (isMeetingHost(linkHost(link)))
            return link;
    }
    return event.url;
}

bool MeetingsTool::isMeetingHost(const std::optional<QString>& host) {
    if (!host)
        return false;
    for (QStringView keyword : {u"zoom", u"meet.google", u"teams", u"webex", u"meet."}) {
        if (host->contains(keyword))
            return true;
    }
    return false;
}
