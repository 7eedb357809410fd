#include "support/AppLaunch.h"
#include "support/Eventually.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A large calendar of plain meetings: reading it takes libical a good while.
QByteArray largeCalendar(int number) {
    QByteArray data = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; data.size() < 12 * 1000 * 1000; ++i)
        data += QStringLiteral(
                    "BEGIN:VEVENT\r\nUID:%1-%2@example\r\nSUMMARY:Meeting %2\r\nDTSTART:20250302T120000Z"
                    "\r\nDTEND:20250302T123000Z\r\nLOCATION:Room %2\r\nDESCRIPTION:Notes of meeting %2"
                    "\r\nEND:VEVENT\r\n")
                    .arg(number)
                    .arg(i)
                    .toUtf8();
    return data + "END:VCALENDAR\r\n";
}

QString stamp(const QDateTime& time) {
    return time.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
}

void writeEvent(const QString& path, const QString& uid, const QDateTime& start, const QString& extra = {}) {
    writeFile(path,
              QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:%1\r\nSUMMARY:%1\r\n"
                             "DTSTART:%2\r\nDURATION:PT30M\r\n%3END:VEVENT\r\nEND:VCALENDAR\r\n")
                  .arg(uid, stamp(start), extra)
                  .toUtf8());
}

// Whether a window named `name` is shown: on the root or in a window manager's frame.
bool windowShown(xcb_connection_t* c, xcb_window_t parent, const QByteArray& name, int depth) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr), &free);
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = xcb_query_tree_children(tree.get())[i];
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> title(
            xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr),
            &free);
        if (title && QByteArray(static_cast<const char*>(xcb_get_property_value(title.get())),
                                xcb_get_property_value_length(title.get())) == name)
            return true;
        if (depth > 0 && windowShown(c, window, name, depth - 1))
            return true;
    }
    return false;
}

bool alertShown() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool shown =
        windowShown(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, "Meeting starting", 2);
    xcb_disconnect(c);
    return shown;
}

} // namespace

// The real application at a synced calendar folder's scale: 10,000 one-event files from past years,
// rules of real meetings, a file of 2,000 rules repeating every second from an hour ago and an event of
// two million lines. The meeting of the folder's last file alerts once its window opens, well before it
// starts, and the log names the file that was cut.
TEST(CalendarsAtScale, TheMeetingOfTheLastOfThousandsOfFilesAlertsInItsWindow) {
    QTemporaryDir runtime;
    const QDateTime launch = QDateTime::currentDateTimeUtc();
    // The default lead is two minutes: the alert window opens 30 s after launch.
    const QDateTime start = launch.addSecs(150);
    AppLaunch app("unix:path=" + runtime.filePath("no-bus"), runtime.path(), [&](const QString& home) {
        const QString work = home + "/XDG_DATA_HOME/Quinble/Calendars/work";
        QDir().mkpath(work);
        const QDateTime past(QDate(2020, 1, 6), QTime(9, 0), Qt::UTC);
        for (int i = 0; i < 10000; ++i)
            writeEvent(work + QStringLiteral("/%1.ics").arg(i, 6, 10, QChar('0')),
                       QStringLiteral("past-%1").arg(i), past.addSecs(qint64(i) * 4 * 3600));
        writeEvent(work + "/zz-standup.ics", "Standup",
                   QDateTime(QDate(launch.date().year(), 1, 1), QTime(23, 0), Qt::UTC),
                   "RRULE:FREQ=DAILY;COUNT=1000\r\n");
        writeEvent(work + "/zz-hourly.ics", "Hourly", launch.addDays(-365).addSecs(1200),
                   "RRULE:FREQ=HOURLY;COUNT=8800\r\n");
        writeEvent(work + "/zz-work.ics", "Team sync", start,
                   "LOCATION:https://meet.google.com/abc-defg-hij\r\n");
        QByteArray ticks = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
        for (int rule = 0; rule < 2000; ++rule)
            ticks += QStringLiteral(
                         "BEGIN:VEVENT\r\nUID:tick-%1\r\nSUMMARY:Tick\r\nDTSTART:%2\r\nDURATION:PT1S\r\n"
                         "RRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\n")
                         .arg(rule)
                         .arg(stamp(launch.addSecs(-3600)))
                         .toUtf8();
        writeFile(work + "/../aa-ticks.ics", ticks + "END:VCALENDAR\r\n");
        QByteArray many = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:many\r\nDTSTART:" +
                          stamp(launch.addSecs(7200)).toLatin1() + "\r\n";
        many += QByteArray("X-P:1\r\n").repeated(2000000);
        writeFile(work + "/../aa-many-lines.ics", many + "END:VEVENT\r\nEND:VCALENDAR\r\n");
    });
    const QString log = app.home() + "/XDG_STATE_HOME/Quinble/quinble.log";
    const auto untilSince = [&](qint64 seconds) {
        return std::chrono::milliseconds(
            std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(launch.addSecs(seconds))));
    };
    EXPECT_FALSE(eventually(alertShown, untilSince(25))) << "the alert came before its window opened";
    // The first tick inside the window alerts; the meeting is then still more than a minute ahead.
    EXPECT_TRUE(eventually(alertShown, untilSince(80)))
        << readText(log).toStdString() << app.errorOutput().toStdString();
    EXPECT_TRUE(readText(log).contains("aa-ticks.ics repeat more often than every 15 minutes"))
        << readText(log).toStdString();
    ASSERT_EQ(::kill(pid_t(app.pid()), SIGTERM), 0);
    EXPECT_TRUE(app.endsWithin(10000));
}

// The calendars are read on a worker thread that quitting does not wait for: a SIGTERM in the middle of
// a long read ends the application within a second, and cleanly.
TEST(QuitDuringCalendarRead, SigtermEndsTheAppWithinASecond) {
    QTemporaryDir runtime;
    AppLaunch app("unix:path=" + runtime.filePath("no-bus"), runtime.path(), [](const QString& home) {
        const QString calendars = home + "/XDG_DATA_HOME/Quinble/Calendars";
        QDir().mkpath(calendars);
        // First a file with one line of sixteen million bytes, which the log tells was cut: the read
        // has begun; the large calendars after it keep it going for seconds.
        writeFile(calendars + "/aa-long-line.ics",
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:long\r\nDTSTART:20250302T120000Z\r\n"
                  "DESCRIPTION:" +
                      QByteArray(16000000, 'x') + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        for (int number = 1; number <= 4; ++number)
            writeFile(calendars + QStringLiteral("/bb-large-%1.ics").arg(number), largeCalendar(number));
    });
    const QString log = app.home() + "/XDG_STATE_HOME/Quinble/quinble.log";
    ASSERT_TRUE(eventually([&] { return readText(log).contains("aa-long-line.ics were cut"); },
                           std::chrono::seconds(120)))
        << readText(log).toStdString() << app.errorOutput().toStdString();

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(pid_t(app.pid()), SIGTERM), 0);
    ASSERT_TRUE(app.endsWithin(60000));
    EXPECT_LT(sinceSignal.elapsed(), 1000);
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.errorOutput().toStdString();
}
