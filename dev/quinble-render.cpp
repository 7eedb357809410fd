// Renders one page of the panel off screen to a PNG, on the fakes of the tests, so it touches nothing
// of the user's.
#include "app/AppState.h"
#include "core/FileLog.h"
#include "shell/PanelRenderer.h"
#include "support/TestPorts.h"
#include "tools/input-audio/CleanModeTool.h"
#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingAlertView.h"
#include "tools/sessions/MeetingsTool.h"
#include "tools/smart-notes/MeetingSession.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>

namespace {

// Every per-user folder points into a temporary one, so settings, logs and data of the user are
// neither read nor written.
void useTemporaryUserFolders(const QTemporaryDir& home) {
    // Each variable gets a folder named after itself, so a home of /tmp/x puts the settings under
    // /tmp/x/XDG_CONFIG_HOME. Only the environment is changed here; the folders themselves are not
    // created.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + "/" + variable).toUtf8());
}

// A 1440 × 900 screen, so the dashboard shows its list at full height as on a laptop.
bool useLaptopSizedScreen(QTemporaryFile& config) {
    // A QTemporaryFile has no name until it has been opened, and the name is needed for the
    // platform string below.
    if (!config.open())
        return false;
    config.write(R"({"screens": [{"name": "render", "x": 0, "y": 0, "width": 1440, "height": 900,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closing writes out the buffered text so that the platform plugin reads it whole. The file
    // stays on disk until the QTemporaryFile is destroyed, which is why the caller owns it.
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());
    return true;
}

// A working day around the fake clock's noon: one meeting about to start and six later ones.
QList<CalendarEvent> sampleMeetings(const QDateTime& now) {
    // Start times are minutes after `now` and colours are 0xRRGGBB. A null url leaves the event's
    // url unset.
    const struct {
        const char* title;
        int startsInMinutes;
        const char* url;
        int attendees;
        QRgb color;
    } samples[] = {
        {"Weekly design review", 4, "https://us02web.zoom.us/j/81234567890", 6, 0x0A84FF},
        {"1:1 with Dana", 60, "https://meet.google.com/abc-defg-hij", 2, 0xFF2968},
        {"Sprint planning", 120, "https://teams.microsoft.com/l/meetup-join/19", 9, 0x34C759},
        {"Lunch & learn", 180, nullptr, 0, 0xFF9F0A},
        {"Customer call", 240, "https://acme.webex.com/meet/sales", 4, 0x0A84FF},
        {"Interview", 300, "https://meet.jit.si/quinble-interview", 3, 0xBF5AF2},
        {"Retro", 330, nullptr, 0, 0x34C759},
    };
    QList<CalendarEvent> events;
    for (const auto& sample : samples) {
        CalendarEvent event;
        // The title doubles as the uid, so two samples with the same title would share one uid.
        event.uid = QString::fromUtf8(sample.title);
        event.title = QString::fromUtf8(sample.title);
        // Sprint planning, at 120 minutes, starts 7200 seconds after `now` and ends 1800 seconds
        // later: 14:00 to 14:30 when the clock says noon.
        event.start = now.addSecs(sample.startsInMinutes * 60);
        event.end = event.start.addSecs(30 * 60);
        if (sample.url)
            event.url = QString::fromLatin1(sample.url);
        event.attendees = sample.attendees;
        // QColor::fromRgb ignores the alpha bits, so these values with a zero top byte still give
        // opaque colours.
        event.calendarColor = QColor::fromRgb(sample.color);
        events.append(event);
    }
    return events;
}

// Thirty saved meetings, one a day, so the Smart Notes page shows its history at the scroll cap.
void saveSampleMeetings(const QDateTime& now) {
    for (int day = 0; day < 30; ++day) {
        MeetingSession session;
        session.id = QUuid::createUuid();
        session.date = now.addDays(-day);
        // Numbers rise with the date: today's meeting is "Team sync 30" and the one 29 days back
        // is "Team sync 1".
        session.title = QStringLiteral("Team sync %1").arg(30 - day);
        // Lengths differ from row to row, from 900 for today (15 × 60) up to 2640 for the oldest
        // (44 × 60).
        session.duration = 60.0 * (15 + day);
        session.transcript = {{QUuid::createUuid(), "You", "Let's review the launch plan.", 0},
                              {QUuid::createUuid(), "Them", "We will ship on Friday.", 2}};
        session.summary = {"Launch review.", {"We will ship on Friday."}, "On-device"};
        MeetingSession::save(session);
    }
}

} // namespace

// Sets up the environment, then the application, the options, the fakes and last the app state
// that runs on them. Exits with 2 for an unknown route or a missing output, 1 when the picture
// cannot be written and 0 otherwise. The temporary folder and screen file are declared first, so
// they are destroyed after everything that may use them.
int main(int argc, char** argv) {
    const QTemporaryDir home;
    useTemporaryUserFolders(home);
    QTemporaryFile screenConfig;
    // If the screen file cannot be made, rendering goes on with the default screen of the
    // offscreen platform, and the page may come out at another size.
    if (!useLaptopSizedScreen(screenConfig))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt reads QT_QPA_PLATFORM while this object is constructed, so both environment steps have to
    // come before it.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quinble-render"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a page of the Quinble panel to a PNG file."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("route"), QStringLiteral("dashboard, settings or a tool id."),
                      QStringLiteral("route"), QStringLiteral("dashboard")});
    parser.addOption(
        {QStringLiteral("output"), QStringLiteral("The PNG file to write."), QStringLiteral("file")});
    parser.addOption(
        {QStringLiteral("untrusted"),
         QStringLiteral("Renders as a session without accessibility trust (Wayland); the clean mode "
                        "page shows its permission card.")});
    parser.addOption(
        {QStringLiteral("calendar-access"),
         QStringLiteral("Calendar access as its raw value: 0 not asked yet, 2 denied, 3 granted."),
         QStringLiteral("value"), QStringLiteral("3")});
    parser.addOption(
        {QStringLiteral("meetings"), QStringLiteral("Fills the calendar with a day of sample meetings.")});
    parser.addOption({QStringLiteral("alert"),
                      QStringLiteral("Renders the full-screen meeting alert of the next meeting (or the demo "
                                     "meeting) instead of the panel.")});
    parser.addOption({QStringLiteral("notes-history"),
                      QStringLiteral("Saves thirty sample meetings for the Smart Notes page's history.")});
    // Ends the process by itself for --help and for options it does not know, so the code below
    // sees only arguments that parsed.
    parser.process(application);

    const std::optional<Route> route = routeFromName(parser.value(QStringLiteral("route")));
    if (!route) {
        std::fprintf(stderr, "quinble-render: unknown route \"%s\"\n", qPrintable(parser.value("route")));
        return 2;
    }
    const QString output = parser.value(QStringLiteral("output"));
    if (output.isEmpty()) {
        std::fprintf(stderr, "quinble-render: --output is required\n");
        return 2;
    }

    TestPorts ports;
    ports.accessibility.trusted = !parser.isSet(QStringLiteral("untrusted"));
    // toInt gives 0 for text that is not a number, so such a value reads as "not asked yet". The
    // clamp keeps the cast within 0 to 4: 9 becomes 4 and -1 becomes 0.
    ports.calendar.accessNow = static_cast<CalendarAccess>(
        std::clamp(parser.value(QStringLiteral("calendar-access")).toInt(), 0, 4));
    if (parser.isSet(QStringLiteral("meetings")))
        ports.calendar.all = sampleMeetings(ports.clock.now());
    // The alert shown is the one asked for, never one the monitor raises by itself.
    ports.defaults->setBool(QStringLiteral("meet.alert"), !parser.isSet(QStringLiteral("alert")));
    if (parser.isSet(QStringLiteral("notes-history")))
        saveSampleMeetings(ports.clock.now());
    // Built only after the fakes hold their sample data, so that its start-up already finds them.
    // It is declared after `ports` and so is destroyed before them.
    AppState app(ports.ports());
    // Delivers the events that construction has queued before anything is activated or drawn.
    QCoreApplication::processEvents();
    // Without trust a lock attempt is what brings up the clean mode page's permission card.
    if (!ports.accessibility.trusted && *route == Route::tool(ToolID::cleanMode))
        app.cleanMode().activate();
    QImage image;
    if (parser.isSet(QStringLiteral("alert"))) {
        // The meetings are refreshed before the preview, which shows the next meeting or else the
        // demo one.
        app.meetings().refresh();
        app.meetings().previewAlert();
        MeetingAlertView* alert = app.meetings().alertController().window();
        // A translucent window would leave see-through areas in the grabbed picture; without the
        // attribute it is drawn on an opaque background.
        alert->setAttribute(Qt::WA_TranslucentBackground, false);
        // Lets pending show, layout and paint events run before the window is grabbed.
        QCoreApplication::processEvents();
        image = alert->grab().toImage();
    } else {
        image = renderPanel(app, *route);
    }
    FileLog::shared().drain();
    // QImage::save also returns false for a null image, so a render that produced nothing ends
    // here too.
    if (!image.save(output, "PNG")) {
        std::fprintf(stderr, "quinble-render: could not write %s\n", qPrintable(output));
        return 1;
    }
    // The path goes to standard output and failures go to standard error, so a script can take the
    // output as the file name.
    std::printf("%s\n", qPrintable(output));
    return 0;
}
