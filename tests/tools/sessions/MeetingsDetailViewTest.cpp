/*
 * Drives the meetings page of the panel and checks what a user would see on it: the permission
 * card, the next and later meetings, missed meetings, the alert settings and notes about calendar
 * files left out. Test ports stand in for the clock, calendar, defaults and links; an AppState is
 * built on them, and the page reads its content from that state's meetings tool. Reads finish
 * later than the call that starts them, so a test sets the ports, starts a read by building the
 * page or calling refresh(), waits for the read, lets events run and then looks at the visible
 * texts. Two tests put real .ics files behind the calendar port instead.
 */
#include "tools/sessions/MeetingsDetailView.h"
#include "app/AppState.h"
#include "platform/calendar/IcsFolderCalendarStore.h"
#include "support/MeetingReads.h"
#include "support/PageTesting.h"
#include "support/RecurrenceBomb.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingAlertView.h"
#include "tools/sessions/MeetingButton.h"
#include "tools/sessions/MeetingsTool.h"
#include "ui/ClampedTextLabel.h"
#include "ui/PanelHeader.h"
#include "ui/StatusPill.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

namespace {

using namespace PageTesting;

// Holds one set of ports, one app and one page for a test. The page is built on first use, so a
// test can fill ports.calendar before calling texts(), button() or pill(). Calendar changes made
// once the page exists need app.meetings().refresh() before they are looked for.
class MeetingsDetailViewTest : public ::testing::Test {
protected:
    // Makes a 30-minute meeting placed relative to the test clock: 300 gives a start five minutes
    // from now, a negative number one in the past. The title doubles as the uid, so two meetings
    // in one test need different titles to count as different.
    CalendarEvent meeting(const QString& title, qint64 startsInSeconds, std::optional<QString> url) {
        CalendarEvent e;
        e.uid = title;
        e.title = title;
        e.start = ports.clock.now().addSecs(startsInSeconds);
        e.end = e.start.addSecs(1800);
        e.url = std::move(url);
        e.calendarColor = QColor(255, 41, 104);
        return e;
    }
    // The page as the root view builds it on arrival.
    MeetingsDetailView& page() {
        // Built once and kept, so later calls see the same widgets and a test can tell an update
        // in place from a rebuild.
        if (!m_page) {
            m_page = std::make_unique<MeetingsDetailView>(app.meetings(), app);
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    // Returns the page's visible texts once pending reads have reached it. QStringList::contains()
    // compares whole strings, so an expectation such as "in 5 min" must match one complete entry,
    // not a part of a longer one.
    QStringList texts() {
        page(); // it asks for a read when it is built
        waitForMeetingReads(app.meetings());
        QCoreApplication::processEvents(); // rebuilt content shows on the next turn
        return visibleTexts(page());
    }
    // The text of the header's status pill as it stands now. Unlike texts(), this waits for no
    // read and runs no events.
    QString pill() { return page().findChild<PanelHeader*>()->pill()->text(); }
    // Finds a button by its exact label. Hidden buttons are children of the page too, so
    // visibility is checked as well; nullptr means that no visible button has that label.
    MeetingButton* button(const QString& text) {
        for (MeetingButton* b : page().findChildren<MeetingButton*>()) {
            if (b->text() == text && b->isVisibleTo(&page()))
                return b;
        }
        return nullptr;
    }

    // Declaration order matters from here down: members are built in this order and destroyed in
    // reverse. The app needs the ports when it is constructed, and the page, declared last, goes
    // before the app it refers to.
    TempLogFolder logs;
    TestPorts ports;
    // The lambda runs at once, while the member is being initialised, so the default is stored
    // before AppState gets the ports.
    AppState app{[this] {
        ports.defaults->setBool("meet.alert", false); // no alert windows while the page is looked at
        return ports.ports();
    }()};

private:
    // Stays empty until page() is first called.
    std::unique_ptr<MeetingsDetailView> m_page;
};

} // namespace

// Where access was never asked for, the card's button requests it; where it is denied or
// restricted, the button opens the folder instead, since asking again would not make it readable.
TEST_F(MeetingsDetailViewTest, WithoutAccessThePermissionCardAsksOrOpensTheFolder) {
    const struct {
        CalendarAccess access;
        const char* text;
        const char* button;
    } cases[] = {
        {CalendarAccess::notDetermined, "Quinble reads your calendar locally to alert you before meetings.",
         "Grant access"},
        {CalendarAccess::denied,
         "The Calendars folder can’t be read. Make it readable to you, then try again.", "Open Folder"},
        {CalendarAccess::restricted,
         "The Calendars folder can’t be read. Make it readable to you, then try again.", "Open Folder"},
    };
    for (const auto& c : cases) {
        TempLogFolder caseLogs;
        // Fresh ports for each case keep the request and settings counters at zero until the
        // click, and leave "meet.alert" unset, unlike the fixture's.
        TestPorts casePorts;
        // Set before the AppState is built, so the app and the view never see another access
        // state.
        casePorts.calendar.accessNow = c.access;
        AppState caseApp(casePorts.ports());
        MeetingsDetailView view(caseApp.meetings(), caseApp);
        showAsInPanel(view);
        const QStringList shown = visibleTexts(view);
        EXPECT_TRUE(shown.contains("Calendar access needed"));
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.text))) << c.button;
        EXPECT_TRUE(shown.contains("ALERT"));
        EXPECT_FALSE(shown.contains("Preview alert"));
        EXPECT_EQ(view.findChild<PanelHeader*>()->pill()->text(), "Off"); // the alert is on, access is not
        // Stays null when no label matches, which the assertion below turns into a failure before
        // the button is clicked.
        MeetingButton* action = nullptr;
        for (MeetingButton* b : view.findChildren<MeetingButton*>())
            action = b->text() == c.button ? b : action;
        ASSERT_NE(action, nullptr) << c.button;
        // The access value is part of the name, so the cases do not overwrite each other's
        // picture.
        EXPECT_TRUE(saveScreenshot(view, QString("meetings-permission-%1").arg(static_cast<int>(c.access))));
        click(action);
        // Exactly one of the two counters moves: notDetermined gives 1 request and 0 openings, the
        // other two states 0 and 1.
        EXPECT_EQ(casePorts.calendar.requests, c.access == CalendarAccess::notDetermined ? 1 : 0);
        EXPECT_EQ(casePorts.calendar.settingsOpened, c.access == CalendarAccess::notDetermined ? 0 : 1);
    }
}

TEST_F(MeetingsDetailViewTest, NextMeetingCardAndUpToFiveLaterMeetings) {
    // Standup is the nearest and takes the card. The six others start one to six hours from now,
    // one more than the later list holds, and just the first of them has a link, so "Zoom" can
    // come from that row alone.
    ports.calendar.all = {meeting("Standup", 300, "https://meet.google.com/abc")};
    for (int i = 1; i <= 6; ++i)
        ports.calendar.all.append(
            meeting(QString("Later %1").arg(i), 3600 * i,
                    i == 1 ? std::optional<QString>("https://us02web.zoom.us/j/1") : std::nullopt));

    QStringList shown = texts();
    EXPECT_TRUE(shown.contains("Standup"));
    EXPECT_TRUE(shown.contains("in 5 min"));
    EXPECT_TRUE(shown.contains("Google Meet"));
    EXPECT_TRUE(shown.contains("LATER TODAY"));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(shown.contains(QString("Later %1").arg(i))) << i;
    // Sixth in the later list, so it falls beyond the limit of five.
    EXPECT_FALSE(shown.contains("Later 6"));
    EXPECT_TRUE(shown.contains("Zoom"));
    EXPECT_TRUE(shown.contains("Preview alert"));
    EXPECT_TRUE(saveScreenshot(page(), "meetings-next-and-later"));

    // Join opens exactly the meeting's link and closes an alert that is showing.
    app.meetings().previewAlert();
    // Proves that a window is up before the click; without this, the null check after it would
    // pass even if Join closed nothing.
    ASSERT_NE(app.meetings().alertController().window(), nullptr);
    click(button("Join now"));
    EXPECT_EQ(ports.links.opened.last(), QUrl("https://meet.google.com/abc"));
    EXPECT_EQ(app.meetings().alertController().window(), nullptr);
}

// With no link the card names "Calendar" where a meeting service would stand, and Join stays
// visible but disabled.
TEST_F(MeetingsDetailViewTest, OneMeetingWithoutLinkHasADisabledJoinAndNoLaterSection) {
    CalendarEvent only = meeting("Design sync", 120, std::nullopt);
    only.attendees = 1;
    ports.calendar.all = {only};
    const QStringList shown = texts();
    EXPECT_TRUE(shown.contains("Calendar"));
    EXPECT_FALSE(shown.contains("LATER TODAY"));
    // The expected time range comes from the same conversion the tool offers, so the test does not
    // spell out a time format of its own.
    const MeetingEvent made = MeetingsTool::makeEvent(only);
    EXPECT_TRUE(shown.contains(made.timeRange() + " · with 1 people"));
    MeetingButton* join = button("Join now");
    ASSERT_NE(join, nullptr);
    EXPECT_FALSE(join->isEnabled());
    // A click on the disabled button must not reach the link opener.
    click(join);
    EXPECT_TRUE(ports.links.opened.isEmpty());
    EXPECT_TRUE(saveScreenshot(page(), "meetings-no-link"));
}

// Meetings whose alerts waited until they had ended are listed as missed while away, the latest first and
// five at most, for the rest of the day; the next day they are gone.
TEST_F(MeetingsDetailViewTest, MeetingsMissedWhileAwayAreListedForTheRestOfTheDay) {
    // A meeting three hours ahead shows that the missed section stands beside the upcoming one and
    // does not replace it.
    ports.calendar.all = {meeting("Retro", 3 * 3600, std::nullopt)};
    EXPECT_FALSE(texts().contains("MISSED WHILE AWAY"));
    QList<MeetingEvent> missed;
    // Starts run from 59 to 53 minutes ago and each meeting lasts 30 minutes, so the seven have
    // ended. Missed 7 is the latest: 7 down to 3 are listed, and 2 and 1 become "and 2 more".
    for (int i = 1; i <= 7; ++i)
        missed.append(
            MeetingsTool::makeEvent(meeting(QString("Missed %1").arg(i), -3600 + i * 60, std::nullopt)));
    app.meetings().noteMissed(missed);
    QStringList shown = texts();
    EXPECT_TRUE(shown.contains("MISSED WHILE AWAY"));
    for (int i = 3; i <= 7; ++i)
        EXPECT_TRUE(shown.contains(QString("Missed %1").arg(i))) << i;
    EXPECT_FALSE(shown.contains("Missed 2"));
    EXPECT_TRUE(shown.contains("and 2 more"));
    EXPECT_TRUE(shown.contains("Retro"));
    EXPECT_TRUE(saveScreenshot(page(), "meetings-missed"));

    // The same time on the next day; the refresh then makes the tool work from the new date.
    ports.clock.advance(24h);
    app.meetings().refresh();
    EXPECT_FALSE(texts().contains("MISSED WHILE AWAY"));
}

// The pill reads "Off" because the fixture stored "meet.alert" as false, and "2 min" is the lead
// time with nothing stored.
TEST_F(MeetingsDetailViewTest, EmptyDayAndTheAlertSettings) {
    EXPECT_TRUE(texts().contains("No more meetings today"));
    EXPECT_EQ(pill(), "Off");
    EXPECT_TRUE(texts().contains("2 min"));

    page().findChild<QAbstractButton*>("stepUp")->click();
    // The fallback of -1 cannot be mistaken for a stored lead time, so a missing value fails here.
    EXPECT_EQ(defaultsDouble(*ports.defaults, "meet.lead", -1), 3.0);
    EXPECT_TRUE(texts().contains("3 min"));
    // From 3 minutes it takes 12 clicks to reach 15; the remaining passes find the button disabled
    // and do nothing. The button is looked up anew in each pass, after events have run, because a
    // pointer kept from before could belong to replaced content.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        if (QAbstractButton* up = page().findChild<QAbstractButton*>("stepUp"); up && up->isEnabled())
            up->click();
    }
    EXPECT_EQ(app.meetings().leadMinutes(), 15.0);
    EXPECT_TRUE(texts().contains("15 min"));

    app.meetings().setAlertEnabled(true);
    EXPECT_EQ(pill(), "On");
    EXPECT_TRUE(saveScreenshot(page(), "meetings-empty"));
}

// An edited lead time shows within the stepper's 1 to 15 minutes, the stepper stopped at its end.
TEST(MeetingsDetailViewStoredLead, ShowsWithinTheSteppersRange) {
    // Finite numbers are held to the nearest end: the hugely negative ones show 1 min with "down"
    // disabled, 1e300 shows 15 min with "up" disabled. Infinity is not taken as a large number but
    // shows 2 min, the same as when nothing is stored.
    const struct {
        UserDefaults::Value stored;
        const char* shown;
        bool down;
        bool up;
    } cases[] = {
        {-9.2233720368547758e18, "1 min", false, true},
        {std::numeric_limits<qint64>::min(), "1 min", false, true},
        {1e300, "15 min", true, false},
        {std::numeric_limits<double>::infinity(), "2 min", true, true},
        {QString("2"), "2 min", true, true},
    };
    TempLogFolder logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TestPorts ports;
        ports.defaults->setBool("meet.alert", false);
        // Stored before the AppState is built, as a value already present at start-up would be.
        ports.defaults->setValue("meet.lead", c.stored);
        AppState app(ports.ports());
        MeetingsDetailView view(app.meetings(), app);
        showAsInPanel(view);
        waitForMeetingReads(app.meetings());
        QCoreApplication::processEvents();
        EXPECT_TRUE(visibleTexts(view).contains(c.shown));
        EXPECT_EQ(view.findChild<QAbstractButton*>("stepDown")->isEnabled(), c.down);
        EXPECT_EQ(view.findChild<QAbstractButton*>("stepUp")->isEnabled(), c.up);
    }
}

TEST_F(MeetingsDetailViewTest, AMeetingInACalendarFileShowsOnThePageAndAlertsAtItsLeadTime) {
    // The user's calendar as a file in the folder Quinble reads, through the real reader. The clock
    // stands at 12:00 UTC; the review starts 2 min 10 s later, just outside the 2-minute lead.
    QTemporaryDir dataHome;
    ASSERT_TRUE(QDir().mkpath(dataHome.filePath("Quinble/Calendars")));
    QFile file(dataHome.filePath("Quinble/Calendars/work.ics"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The link stands in LOCATION and there is no URL property, so the service name and the opened
    // link below show that the location is searched for one.
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
               "UID:review@work\r\nSUMMARY:Design review\r\nDTSTART:20260302T120210Z\r\n"
               "DTEND:20260302T123000Z\r\nLOCATION:https://meet.google.com/abc-defg-hij\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n");
    // Flushes the text to disk before the reader opens the file.
    file.close();
    TestPorts filePorts;
    // Declared ahead of the app and the view, so the store outlives both while the calendar port
    // reads through it.
    IcsFolderCalendarStore files(dataHome.path(), filePorts.links);
    filePorts.calendar.readThrough = &files;
    AppState fileApp(filePorts.ports());
    MeetingsDetailView view(fileApp.meetings(), fileApp);
    showAsInPanel(view);
    waitForMeetingReads(fileApp.meetings());
    QCoreApplication::processEvents(); // the page rebuilds after the tool's first read

    const QStringList shown = visibleTexts(view);
    EXPECT_TRUE(shown.contains("Design review")) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("Google Meet"));
    MeetingAlertController& alerts = fileApp.meetings().alertController();
    // 130 seconds remain and the lead is 120, so no alert may be up yet.
    EXPECT_EQ(alerts.window(), nullptr);
    // Leaves 110 seconds to the start.
    filePorts.clock.advance(20s); // the first tick inside the lead
    waitForMeetingReads(fileApp.meetings());
    ASSERT_NE(alerts.window(), nullptr);
    EXPECT_EQ(alerts.window()->meeting().title, "Design review");
    // Nothing was clicked: the alert itself opened the meeting's link, and comparing the whole
    // list shows it did so exactly once.
    EXPECT_EQ(filePorts.links.opened, QList<QUrl>{QUrl("https://meet.google.com/abc-defg-hij")});
}

// The page names the calendar files the last read left out, and only while it did: one note for each
// reason, naming the first file and counting the others.
TEST_F(MeetingsDetailViewTest, TheCalendarsLeftOutAreNamedWithWhy) {
    using Reason = CalendarLeftOut::Reason;
    // Notes carry the file name without its folders. The last case mixes reasons to fix the order
    // of the notes, which follows the reason and not the input: too many files, too deep a folder,
    // nested too deep, then too many parts. Its three nested files make one note, "nest.ics" and 2
    // more.
    const struct {
        QList<CalendarLeftOut> leftOut;
        QStringList notes;
    } cases[] = {
        {{}, {}},
        {{{"/home/u/.local/share/Quinble/Calendars/team.ics", Reason::repeatsTooOften}},
         {"“team.ics” was cut short: some of its events repeat more often than every 15 minutes or for "
          "longer "
          "than any meeting, so their repeats are left out."}},
        {{{"/c/a.ics", Reason::tooLarge}, {"/c/b.ics", Reason::tooLarge}},
         {"“a.ics” and 1 more calendar aren’t read: they’re larger than 16 MiB."}},
        {{{"/c/secret.ics", Reason::unreadable}},
         {"“secret.ics” can’t be read: check its permissions. Quinble tries again at each refresh."}},
        {{{"/c/x/y/z/deep.ics", Reason::tooDeep},
          {"/c/big.ics", Reason::tooManyParts},
          {"/c/zz-work.ics", Reason::tooManyFiles},
          {"/c/nest.ics", Reason::nestedTooDeep},
          {"/c/nest2.ics", Reason::nestedTooDeep},
          {"/c/nest3.ics", Reason::nestedTooDeep}},
         {"There are more calendar files than Quinble reads: “zz-work.ics” and the files after it aren’t "
          "read.",
          "“deep.ics” isn’t read: it’s more than two folders below Calendars.",
          "“nest.ics” and 2 more calendars aren’t read: their parts nest deeper than any calendar’s.",
          "“big.ics” was cut short: it holds more events or dates than are read from one file, so some of "
          "its "
          "meetings may be missing."}},
    };
    ports.calendar.all = {meeting("Standup", 600, "https://meet.google.com/abc")};
    // The same page serves each case in turn, so a note left over from the case before would fail
    // the comparison.
    for (const auto& c : cases) {
        ports.calendar.leftOut = c.leftOut;
        app.meetings().refresh();
        const QStringList shown = texts();
        EXPECT_TRUE(shown.contains("Standup"));
        QStringList notes;
        // Several notes may share this object name. Hidden ones are passed over, so just what the
        // user sees is compared, in order.
        for (QWidget* note : page().findChildren<QWidget*>("leftOutCalendars")) {
            if (note->isVisibleTo(&page()))
                notes.append(visibleTexts(*note));
        }
        EXPECT_EQ(notes, c.notes) << shown.join(" | ").toStdString();
    }
}

// A hostile calendar first in the folder hides nothing of the calendars after it: the meeting of the
// last one is listed and alerted, and the page names the calendar that was cut short.
TEST_F(MeetingsDetailViewTest, ACalendarCutShortIsNamedAndHidesNoOtherMeeting) {
    QTemporaryDir dataHome;
    ASSERT_TRUE(QDir().mkpath(dataHome.filePath("Quinble/Calendars")));
    // The name prefixes put the hostile file first and the ordinary one last when sorted by name.
    const QList<std::pair<QString, QByteArray>> files = {
        {"aa-bomb.ics", recurrenceBomb()},
        {"zz-work.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:sync@work\r\nSUMMARY:Team sync\r\n"
         "DTSTART:20260302T120400Z\r\nDTEND:20260302T123000Z\r\n"
         "URL:https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
    };
    for (const auto& [name, content] : files) {
        // Each file is closed, and so written out, when it goes out of scope at the end of its
        // pass, before the store is made.
        QFile file(dataHome.filePath("Quinble/Calendars/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    TestPorts filePorts;
    IcsFolderCalendarStore store(dataHome.path(), filePorts.links);
    filePorts.calendar.readThrough = &store;
    AppState fileApp(filePorts.ports());
    MeetingsDetailView view(fileApp.meetings(), fileApp);
    showAsInPanel(view);
    waitForMeetingReads(fileApp.meetings());
    QCoreApplication::processEvents();

    const QStringList shown = visibleTexts(view);
    EXPECT_TRUE(shown.contains("Team sync")) << shown.join(" | ").toStdString();
    EXPECT_TRUE(
        shown.contains("“aa-bomb.ics” was cut short: some of its events repeat more often than every 15 "
                       "minutes or for longer than any meeting, so their repeats are left out."))
        << shown.join(" | ").toStdString();
    EXPECT_TRUE(saveScreenshot(view, "meetings-calendar-cut"));
    MeetingAlertController& alerts = fileApp.meetings().alertController();
    EXPECT_EQ(alerts.window(), nullptr);
    // Team sync starts at 12:04, 240 seconds after the clock's start; 140 seconds on, 100 remain.
    filePorts.clock.advance(140s); // inside the two minutes' lead
    waitForMeetingReads(fileApp.meetings());
    ASSERT_NE(alerts.window(), nullptr);
    EXPECT_EQ(alerts.window()->meeting().title, "Team sync");
}

// The monitor's refreshes every 20 s change nothing the page shows but the countdown: a press held
// across them lands, and the countdown moves on all the same.
TEST_F(MeetingsDetailViewTest, APressHeldAcrossRefreshesLands) {
    ports.calendar.all = {meeting("Standup", 600, "https://meet.google.com/abc")};
    texts();
    app.meetings().setAlertEnabled(true); // the monitor refreshes every 20 s
    texts();
    // A QPointer turns null when its button is destroyed, which is how a rebuild during the press
    // would show.
    QPointer<MeetingButton> join = button("Join now");
    ASSERT_FALSE(join.isNull());
    // Press and release are sent separately, because the refreshes have to fall between them; the
    // click counts only if the same button gets both.
    QTest::mousePress(join, Qt::LeftButton, {}, join->rect().center());
    for (int tick = 0; tick < 4; ++tick) {
        ports.clock.advance(20s);
        texts();
        // Running events does not by itself carry out deleteLater() here. Sending the deferred
        // deletions destroys a replaced button for real, so the QPointer cannot go on pointing at
        // one that is merely waiting to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_FALSE(join.isNull()) << "the page was rebuilt under the pointer";
    QTest::mouseRelease(join, Qt::LeftButton, {}, join->rect().center());
    EXPECT_EQ(ports.links.opened, QList<QUrl>{QUrl("https://meet.google.com/abc")});
    // Four ticks take 80 seconds off the 600, leaving 8 min 40 s, shown in whole minutes rounded
    // down.
    EXPECT_TRUE(texts().contains("in 8 min"));
}

// A title is cut to what can be shown before any label lays it out (a title of a megabyte held the GUI
// up for seconds): on the card it takes two lines at most, cut with "…", whether it runs to many words
// or is one word longer than a line, and its tooltip holds it as cut; the full-screen alert shows three
// lines of it at most.
TEST_F(MeetingsDetailViewTest, ALongTitleIsCutToWhatTheCardAndTheAlertShow) {
    QStringList words;
    for (int i = 0; i < 400; ++i)
        words.append(QString("word%1").arg(i));
    // About 700,000 characters with a line break in each piece, so both the cutting and the
    // folding of white space are tried.
    QStringList megabyte;
    for (int i = 0; i < 100000; ++i)
        megabyte.append(QString("Sync%1\n").arg(i % 10));
    ports.calendar.all = {meeting("Standup", 600, "https://meet.google.com/abc")};
    texts();
    // The page's height with a title of one line, measured first as the base for the height check
    // in the loop.
    const int oneLine = page().heightForWidth(360);
    for (const QString& title : {words.join(' '), QString(3000, u'W'), megabyte.join(' ')}) {
        ports.calendar.all = {meeting(title, 600, "https://meet.google.com/abc")};
        app.meetings().refresh();
        texts();
        auto* shown = settledChild<ClampedTextLabel>(page(), "meetingTitle");
        ASSERT_NE(shown, nullptr);
        const QString tooltip = shown->toolTip();
        // At most 200 characters of title plus the "…".
        EXPECT_LE(tooltip.size(), 201);
        EXPECT_TRUE(tooltip.endsWith(u'…'));
        // Without its "…", the tooltip must be a true beginning of the title once runs of white
        // space, line breaks included, are folded to single spaces.
        EXPECT_TRUE(title.simplified().startsWith(tooltip.chopped(1).trimmed()));
        EXPECT_FALSE(tooltip.contains('\n'));
        const QStringList lines = shown->lines(shown->contentsRect().width());
        // An assertion, not an expectation, because the next line indexes the second entry.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[1].endsWith(u'…')) << lines[1].toStdString();
        // The second title line adds exactly one line's height and nothing else on the page grows.
        EXPECT_EQ(page().heightForWidth(360), oneLine + shown->fontMetrics().lineSpacing());

        // Raises the alert directly, though the start is ten minutes off and alerts are switched
        // off in the fixture. The refresh above must have left a next meeting, as the result is
        // dereferenced unchecked.
        app.meetings().fire(*app.meetings().nextMeeting());
        MeetingAlertView* alert = app.meetings().alertController().window();
        ASSERT_NE(alert, nullptr);
        auto* alertTitle = alert->findChild<ClampedTextLabel*>("alertTitle");
        ASSERT_NE(alertTitle, nullptr);
        const QStringList alertLines = alertTitle->lines(760); // the alert column's width
        ASSERT_EQ(alertLines.size(), 3);
        EXPECT_TRUE(alertLines[2].endsWith(u'…'));
        // Closed in each pass, so the next title gets an alert of its own.
        app.meetings().alertController().closeAlert();
    }
    EXPECT_TRUE(saveScreenshot(page(), "meetings-long-title"));
}
