// The meetings tool on calendar folders of the size users have, read by the real reader: tens of thousands
// of files, every core busy, a sync tool rewriting hundreds of files as it goes. A program of its own: it
// writes 80,000 files.
#include "platform/calendar/IcsFolderCalendarStore.h"
#include "support/BusyCores.h"
#include "support/MeetingReads.h"
#include "support/SyncedCalendarFile.h"
#include "support/TestPorts.h"
#include "tools/sessions/MeetingAlertController.h"
#include "tools/sessions/MeetingAlertView.h"
#include "tools/sessions/MeetingsTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

QString icsTime(const QDateTime& time) {
    return time.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray oneEvent(const QString& uid, const QString& title, const QDateTime& start,
                    const QString& extra = {}) {
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//sync//EN\r\nBEGIN:VEVENT\r\nUID:%1\r\n"
                          "SUMMARY:%2\r\nDTSTART:%3\r\nDURATION:PT30M\r\nLOCATION:https://zoom.us/j/%1\r\n%4"
                          "END:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(uid, title, icsTime(start), extra)
        .toUtf8();
}

// A synced calendar of `count` one-event files, years of past meetings, and `meeting` written as the file
// at `meetingAt` (so it is neither the first nor the last changed).
QString writeSyncedFolder(const QString& dataHome, int count, int meetingAt, const QByteArray& meeting,
                          const QDateTime& now) {
    const QString folder = dataHome + "/Quinble/Calendars/account";
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/%1.ics").arg(i, 6, 10, QChar('0'));
        const QByteArray content = i == meetingAt
                                       ? meeting
                                       : oneEvent(QString("past-%1").arg(i), QString("Past %1").arg(i),
                                                  now.addSecs(-qint64(count - i) * 4 * 3600));
        if (!writeFile(path, content))
            return {};
    }
    return folder;
}

QString onScreen(MeetingsTool& tool) {
    MeetingAlertView* window = tool.alertController().window();
    return window ? window->meeting().title : QString();
}

} // namespace

// 50,000 files and every core busy: the first read is long, and a meeting whose alert window is open from
// the start alerts from what has been read so far, while the read still goes on (here held after each part
// it hands on until the test has looked at it, so that the read cannot end first).
TEST(MeetingsAtScale, AtFiftyThousandFilesOnABusyMachineAMeetingAlertsDuringTheFirstRead) {
    QTemporaryDir home;
    TestPorts ports;
    const QDateTime now = ports.clock.now();
    ASSERT_FALSE(
        writeSyncedFolder(home.path(), 50000, 25000, oneEvent("standup", "Standup", now.addSecs(60)), now)
            .isEmpty());
    IcsFolderCalendarStore files(home.path(), ports.links);
    QSemaphore partGate;
    ports.calendar.readThrough = &files;
    ports.calendar.partGate = &partGate;
    const BusyCores busy;

    MeetingsTool tool(ports.ports());
    int changes = 0;
    int released = 0;
    QObject::connect(&tool, &QuinbleTool::changed, &tool, [&changes] { ++changes; });
    QCoreApplication::processEvents(); // the first read starts
    while (onScreen(tool).isEmpty() && ports.calendar.finishedReads == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        partGate.release(changes - std::exchange(released, changes));
    }
    EXPECT_EQ(onScreen(tool), "Standup");
    EXPECT_EQ(ports.calendar.finishedReads, 0) << "the first read ended before the meeting alerted";

    partGate.release(1 << 20);
    waitForMeetingReads(tool);
    EXPECT_EQ(tool.nextMeeting()->title, "Standup");
    EXPECT_EQ(onScreen(tool), "Standup");
}

// 10,000 files, 600 of them rewritten every 3 s by a sync tool while the tool runs: when a meeting's window
// opens while a read of the rewritten files is under way (here held at its start, as a long read would be),
// the tick alerts at once from what was read, without waiting for that read.
TEST(MeetingsAtScale, ASyncToolRewritingHundredsOfFilesHoldsNoAlertBack) {
    QTemporaryDir home;
    TestPorts ports;
    const QDateTime now = ports.clock.now();
    const QDateTime start = now.addSecs(600);
    const QString folder =
        writeSyncedFolder(home.path(), 10000, 5000, oneEvent("review", "Review", start), now);
    ASSERT_FALSE(folder.isEmpty());
    IcsFolderCalendarStore files(home.path(), ports.links);
    ports.calendar.readThrough = &files;
    MeetingsTool tool(ports.ports());
    waitForMeetingReads(tool);
    ASSERT_EQ(tool.nextMeeting()->title, "Review");

    std::atomic<bool> syncing = true;
    std::jthread sync([&] {
        for (int round = 0; syncing; ++round) {
            for (int i = 0; i < 600 && syncing; ++i) {
                const int file = (round * 600 + i) % 10000;
                if (file != 5000)
                    writeFile(folder + QStringLiteral("/%1.ics").arg(file, 6, 10, QChar('0')),
                              oneEvent(QString("past-%1").arg(file),
                                       QString("Past %1 (%2)").arg(file).arg(round),
                                       now.addSecs(-qint64(10000 - file) * 4 * 3600),
                                       QString("DTSTAMP:%1\r\n").arg(icsTime(now.addSecs(round)))));
            }
            for (int wait = 0; wait < 30 && syncing; ++wait)
                QThread::msleep(100);
        }
    });

    const QDateTime opens = start.addSecs(-120);
    while (ports.clock.now().secsTo(opens) > 20) {
        ports.clock.advance(20s);
        waitForMeetingReads(tool);
        ASSERT_TRUE(onScreen(tool).isEmpty());
    }
    QSemaphore gate;
    ports.calendar.gate = &gate;
    tool.refresh(); // a read of the rewritten files under way
    ports.clock.advance(std::chrono::seconds(ports.clock.now().secsTo(opens)));
    QCoreApplication::processEvents();
    EXPECT_EQ(onScreen(tool), "Review");
    EXPECT_TRUE(tool.isRefreshing());

    gate.release(2); // that read and the one the tick asked for
    waitForMeetingReads(tool);
    ports.calendar.gate = nullptr;
    syncing = false;
    EXPECT_EQ(onScreen(tool), "Review");
    EXPECT_EQ(tool.nextMeeting()->title, "Review");
}

// At launch, however old the file of today's stand-up is (its series begun 200 days ago) and however many
// files there are (20,000 synced-style ones, every one new to this run), the file is read first, since
// the last run found meetings ahead in it: launched 3 s before its alert window opens, every core busy,
// it alerts on the first tick inside its window from the read's first part, the rest of the read held
// back behind it.
TEST(MeetingsAtScale, AtLaunchTheFileOfTodaysStandupIsReadFirstWhateverItsAge) {
    QTemporaryDir home;
    QTemporaryDir cache;
    const QString readFirst = cache.filePath("Quinble/read-first.json");
    const QDateTime start(QDate(2026, 3, 3), QTime(9, 30), Qt::UTC); // 10:30 in Berlin
    const QString folder = home.filePath("Quinble/Calendars/account");
    QDir().mkpath(folder);
    const QString standup = folder + "/standup.ics";
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime begun(start.toTimeZone(berlin).date().addDays(-200), start.toTimeZone(berlin).time(),
                          berlin);
    ASSERT_TRUE(writeFile(standup, syncedEvent("standup", "Standup", begun, "FREQ=DAILY")));
    struct timespec created[2] = {{0, UTIME_OMIT}, {begun.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(standup).constData(), created, 0), 0);
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/%1.ics").arg(i, 6, 10, QChar('0')),
                              syncedEvent(QString("past-%1").arg(i), QString("Past %1").arg(i),
                                          start.addSecs(-qint64(20000 - i) * 4 * 3600))));

    { // The last run, yesterday evening.
        TestPorts lastRun;
        lastRun.clock.setWallClock(start.addDays(-1).addSecs(8 * 3600));
        IcsFolderCalendarStore files(home.path(), lastRun.links, engineModulePath("quinble-calendar"),
                                     IcsFolderCalendarStore::kMaxFiles, readFirst);
        lastRun.calendar.readThrough = &files;
        MeetingsTool tool(lastRun.ports());
        waitForMeetingReads(tool);
    }

    TestPorts ports;
    ports.clock.setWallClock(start.addSecs(-123));
    IcsFolderCalendarStore files(home.path(), ports.links, engineModulePath("quinble-calendar"),
                                 IcsFolderCalendarStore::kMaxFiles, readFirst);
    QSemaphore partGate;
    ports.calendar.readThrough = &files;
    ports.calendar.partGate = &partGate;
    const BusyCores busy;
    MeetingsTool tool(ports.ports());
    int changes = 0;
    QObject::connect(&tool, &QuinbleTool::changed, &tool, [&changes] { ++changes; });
    while (changes == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(onScreen(tool), ""); // its window opens in 3 s
    ports.clock.advance(20s);      // the first tick inside it
    QCoreApplication::processEvents();
    EXPECT_EQ(onScreen(tool), "Standup");
    EXPECT_EQ(ports.calendar.finishedReads, 0);
    partGate.release(1 << 20);
}
