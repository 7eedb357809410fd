#include "support/AppLaunch.h"
#include "support/Eventually.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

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

} // namespace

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
