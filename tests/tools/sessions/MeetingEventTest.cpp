/*
 * Checks how calendar text becomes a meeting with a label, a time, a link and an id, using plain
 * values with no window or calendar store. The steps are tested apart and together: findLinks
 * takes web links out of free text, linkHost cuts out the host with its letter case kept, and
 * isMeetingHost judges that host. meetingLink is then tested on whole events, and makeEvent on its
 * fallback values and ids. Most tests walk a table of inputs and expected results, so a new case
 * is usually one more row. Nothing is shared between tests but a fixed time and a small builder.
 */
#include "tools/sessions/MeetingEvent.h"
#include "tools/sessions/LinkScanner.h"
#include "tools/sessions/MeetingsTool.h"

#include <gtest/gtest.h>

namespace {

// A fixed moment in UTC keeps the results free of the real clock and of daylight saving jumps.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Lets a row vary only the start and the link; the rest is constant, with an end 30 minutes after
// the start. The values are positional, so they must follow the field order of MeetingEvent.
MeetingEvent meetingAt(const QDateTime& start, std::optional<QString> url = std::nullopt) {
    return MeetingEvent{"id", "Standup", start, start.addSecs(1800), std::move(url), 0, QColor(), {}, {}};
}

} // namespace

// Seconds left over are dropped, not rounded: 119 s is "in 1 min" and 59 s is already "now", as is
// a start that has passed. Hours appear from 3600 s on, with the minutes kept even when zero:
// 36059 s is 10 h and 59 s, hence "in 10h 0m".
TEST(MeetingEvent, StartsInCountsWholeMinutesTowardsZero) {
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {-600, "now"},      {-1, "now"},        {0, "now"},           {59, "now"},
        {60, "in 1 min"},   {119, "in 1 min"},  {3599, "in 59 min"},  {3600, "in 1h 0m"},
        {3900, "in 1h 5m"}, {7200, "in 2h 0m"}, {36059, "in 10h 0m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(meetingAt(kNow.addSecs(c.seconds)).startsIn(kNow), QString::fromUtf8(c.text)) << c.seconds;
}

// There are three kinds of answer: a known service by its host, "Video call" for another host, and
// "Calendar" when there is no link or the link has no host.
TEST(MeetingEvent, ServiceNamesTheHostAsWritten) {
    const struct {
        std::optional<QString> url;
        const char* service;
    } cases[] = {
        {std::nullopt, "Calendar"},
        {"mailto:someone@example.com", "Calendar"},
        {"https://", "Calendar"},
        {"https://us02web.zoom.us/j/123", "Zoom"},
        {"https://meet.google.com/abc-defg-hij", "Google Meet"},
        {"https://teams.microsoft.com/l/meetup-join/x", "Teams"},
        {"https://acme.webex.com/meet/x", "Webex"},
        {"https://meet.jit.si/room", "Video call"},      // a meeting link only through "meet."
        {"https://us02web.ZOOM.us/j/1", "Video call"},   // the host's case is kept
        {"https://zoom@example.com/x", "Video call"},    // the user part is not the host
        {"https://example.com/zoom", "Video call"},      // nor is the path
        {"https://example.com:443/teams", "Video call"}, // nor the port
    };
    for (const auto& c : cases)
        EXPECT_EQ(meetingAt(kNow, c.url).service(), QString::fromUtf8(c.service))
            << c.url.value_or("none").toStdString();
}

TEST(MeetingEvent, TimeRangeUsesTwelveHourPatterns) {
    // Built in local time, so the expected text does not depend on the time zone of the machine.
    const QDateTime start(QDate(2026, 3, 2), QTime(14, 0), Qt::LocalTime);
    const MeetingEvent meeting{"id", "Review", start, start.addSecs(1800), std::nullopt, 0, QColor(), {}, {}};
    // AM or PM stands once, after the end: 14:00 plus 1800 s gives "2:00 – 2:30 PM".
    EXPECT_EQ(meeting.timeRange(), QString::fromUtf8("2:00 – 2:30 PM"));
    EXPECT_EQ(formatClockTime(start.addSecs(-5 * 3600), "h:mm a"), "9:00 AM");
}

// A subdomain qualifies because the known name may stand anywhere in the host. The dot in "meet."
// counts: "meet.jit.si" passes and "meetings.example.com" does not. An absent or empty host is no
// meeting host.
TEST(MeetingLinks, MeetingHostIsACaseSensitiveSubstringTest) {
    const struct {
        std::optional<QString> host;
        bool meeting;
    } cases[] = {
        {std::nullopt, false},     {"", false},
        {"zoom.us", true},         {"us02web.zoom.us", true},
        {"meet.google.com", true}, {"teams.microsoft.com", true},
        {"acme.webex.com", true},  {"meet.jit.si", true},
        {"Zoom.us", false},        {"MEET.GOOGLE.COM", false},
        {"example.com", false},    {"meetings.example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingsTool::isMeetingHost(c.host), c.meeting) << c.host.value_or("none").toStdString();
}

TEST(LinkScanner, FindsWebLinksInText) {
    const struct {
        const char* text;
        QStringList links;
    } cases[] = {
        {"Join: https://zoom.us/j/1.", {"https://zoom.us/j/1"}},
        {"(see https://meet.google.com/abc)", {"https://meet.google.com/abc"}},
        {"https://en.wikipedia.org/wiki/Foo_(bar))", {"https://en.wikipedia.org/wiki/Foo_(bar)"}},
        {"links: HTTPS://Zoom.US/j/2, http://a.example/x?y=1#z!",
         {"HTTPS://Zoom.US/j/2", "http://a.example/x?y=1#z"}},
        {"dial in at www.Webex.com/room; thanks", {"http://www.Webex.com/room"}},
        {"<https://teams.microsoft.com/l/x>", {"https://teams.microsoft.com/l/x"}},
        {"'https://a.example/q' and \"https://b.example\"", {"https://a.example/q", "https://b.example"}},
        {"https://user:pw@zoom.us:8443/j/3 next", {"https://user:pw@zoom.us:8443/j/3"}},
        {"zoom.us/j/4 and ftp://zoom.us and https:// alone", {}},
        {"awww.example.com notalink", {}},
        {"line one\nhttps://meet.google.com/x\tafter", {"https://meet.google.com/x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findLinks(QString::fromUtf8(c.text)), c.links) << c.text;
}

// User part, port, query and fragment are left out of the host. An empty host, or a link without
// "//" after its scheme, gives no value rather than an empty string.
TEST(LinkScanner, HostIsCutFromTheRawText) {
    const struct {
        const char* link;
        std::optional<QString> host;
    } cases[] = {
        {"https://Zoom.US/j/1", "Zoom.US"},  {"https://user:pw@zoom.us:8443/j/3", "zoom.us"},
        {"http://a.example?x", "a.example"}, {"http://a.example#frag", "a.example"},
        {"https://@/x", std::nullopt},       {"mailto:meet.google.com", std::nullopt},
        {"www.zoom.us", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linkHost(QString::fromUtf8(c.link)), c.host) << c.link;
}

TEST(MeetingLinks, MeetingLinkStagesInOrder) {
    const struct {
        const char* name;
        std::optional<QString> url;
        std::optional<QString> location;
        std::optional<QString> notes;
        std::optional<QString> link;
    } cases[] = {
        {"own meeting link beats the notes", "https://zoom.us/j/1", std::nullopt, "https://meet.google.com/x",
         "https://zoom.us/j/1"},
        {"notes beat an own link without a meeting host", "https://example.com/agenda", std::nullopt,
         "Join https://meet.google.com/x.", "https://meet.google.com/x"},
        {"location comes before notes", std::nullopt, "https://teams.microsoft.com/l/a",
         "https://zoom.us/j/2", "https://teams.microsoft.com/l/a"},
        {"first qualifying link of the text", std::nullopt, "Room 4, https://example.com/map",
         "see https://example.org then https://acme.webex.com/m", "https://acme.webex.com/m"},
        {"fallback to the own link", "https://example.com/agenda", "Room 4", "no links here",
         "https://example.com/agenda"},
        {"fallback keeps any scheme; opening checks it", "file:///etc/passwd", std::nullopt, std::nullopt,
         "file:///etc/passwd"},
        {"nothing at all", std::nullopt, "Room 4", "https://example.com", std::nullopt},
        {"upper-case host does not qualify", std::nullopt, std::nullopt, "https://ZOOM.us/j/1", std::nullopt},
    };
    for (const auto& c : cases) {
        CalendarEvent event;
        event.url = c.url;
        event.location = c.location;
        event.notes = c.notes;
        EXPECT_EQ(MeetingsTool::meetingLink(event), c.link) << c.name;
    }
}

TEST(MeetingLinks, OnlyTheFirst64KiBOfTextAreScanned) {
    CalendarEvent event;
    event.notes = QString(64 * 1024 - 10, u'x') + " https://zoom.us/j/1";
    EXPECT_EQ(MeetingsTool::meetingLink(event), std::nullopt);
    // Here the link starts at 65,497 and its 19 characters end at 65,516, inside the limit.
    event.notes = QString(64 * 1024 - 40, u'x') + " https://zoom.us/j/1";
    EXPECT_EQ(MeetingsTool::meetingLink(event), "https://zoom.us/j/1");
}

TEST(MakeEvent, FillsFallbacksAndKeepsIdsStable) {
    CalendarEvent bare;
    bare.calendar = "/cal/work.ics";
    bare.start = kNow;
    bare.end = kNow.addSecs(600);
    const MeetingEvent made = MeetingsTool::makeEvent(bare);
    EXPECT_EQ(made.title, "Untitled");
    EXPECT_EQ(made.calendarColor, QColor(10, 132, 255));
    EXPECT_EQ(made.attendees, 0);
    EXPECT_FALSE(made.url);
    // Without a UID the id follows what the event shows, the same on every refresh.
    EXPECT_FALSE(made.id.isEmpty());
    EXPECT_EQ(MeetingsTool::makeEvent(bare).id, made.id);
    // Each copy differs from the bare event in one field, so a changed id can only come from the
    // start or from the calendar.
    CalendarEvent moved = bare;
    moved.start = kNow.addSecs(60);
    CalendarEvent otherCalendar = bare;
    otherCalendar.calendar = "/cal/home.ics";
    EXPECT_NE(MeetingsTool::makeEvent(moved).id, made.id);
    EXPECT_NE(MeetingsTool::makeEvent(otherCalendar).id, made.id);

    // Occurrences of one series share the UID but not the id.
    CalendarEvent first = bare;
    first.uid = "daily@example";
    first.occurrence = kNow;
    // Only the occurrence differs here, the start being equal, so the id must take in the
    // occurrence itself.
    CalendarEvent second = first;
    second.occurrence = kNow.addDays(1);
    EXPECT_NE(MeetingsTool::makeEvent(first).id, MeetingsTool::makeEvent(second).id);
    // One UID in two calendars is two meetings (exporters number their UIDs); moved, a meeting keeps its id.
    CalendarEvent single = bare;
    single.uid = "1@export";
    CalendarEvent elsewhere = single;
    elsewhere.calendar = "/cal/home.ics";
    CalendarEvent later = single;
    // With a UID the start has no part in the id, unlike for the bare event above: an hour later
    // is still the same meeting.
    later.start = kNow.addSecs(3600);
    EXPECT_NE(MeetingsTool::makeEvent(elsewhere).id, MeetingsTool::makeEvent(single).id);
    EXPECT_EQ(MeetingsTool::makeEvent(later).id, MeetingsTool::makeEvent(single).id);
}

// Calendar text is outside input: a link followed by a megabyte of closing brackets is cut back in
// one pass (counting the brackets again for every one cut off took minutes).
TEST(LinkScanner, TrimsUnbalancedBracketsInOnePass) {
    // The first closing bracket pairs with the one before the 1 and must stay; the full stop and
    // the 1,048,576 brackets before it must go.
    const QString text = "https://zoom.us/j/(1)" + QString(1024 * 1024, u')') + ".";
    EXPECT_EQ(findLinks(text), QStringList{"https://zoom.us/j/(1)"});
}
