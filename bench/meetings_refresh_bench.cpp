// Calendar refresh benchmark: one refresh of today's events from a generated calendar folder (one
// file of 10,000 events, 500 of them recurring, and a vdir of 1,000 one-event files), first cold and
// then with nothing changed on disk. A refresh of unchanged files must take at most a tenth of a cold
// one; the program says so and fails otherwise.
#include "platform/calendar/IcsFolderCalendarStore.h"
#include "platform/links/LinkOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kEvents = 10000;
constexpr int kRecurring = 500;
constexpr int kVdirFiles = 1000;
constexpr int kWarmRuns = 9;

QString stamp(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QByteArray event(int index, const QDateTime& start, const QString& extra) {
    return QStringLiteral("BEGIN:VEVENT\r\nUID:bench-%1@example\r\nSUMMARY:Meeting %1\r\nDTSTART:%2\r\n"
                          "DTEND:%3\r\nLOCATION:Room %1\r\nDESCRIPTION:Join https://zoom.us/j/%1\r\n%4"
                          "END:VEVENT\r\n")
        .arg(index)
        .arg(stamp(start), stamp(start.addSecs(1800)), extra)
        .toUtf8();
}

bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool generate(const QString& calendars, const QDateTime& now) {
    QByteArray big = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
    for (int i = 0; i < kEvents; ++i) {
        if (i < kRecurring) {
            // Series that began a year ago and have no end: each refresh expands them to today.
            const char* rules[] = {"FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=DAILY;INTERVAL=2"};
            big += event(i, now.addDays(-365).addSecs(i * 60),
                         QStringLiteral("RRULE:%1\r\n").arg(QString::fromLatin1(rules[i % 3])));
        } else {
            big += event(i, now.addSecs((i - kEvents / 2) * 600), QString());
        }
    }
    big += "END:VCALENDAR\r\n";
    if (!writeFile(calendars + QStringLiteral("/big.ics"), big))
        return false;
    for (int i = 0; i < kVdirFiles; ++i) {
        const QByteArray one = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" +
                               event(kEvents + i, now.addSecs((i - kVdirFiles / 2) * 900), QString()) +
                               "END:VCALENDAR\r\n";
        if (!writeFile(calendars + QStringLiteral("/account/work/%1.ics").arg(i), one))
            return false;
    }
    return writeFile(calendars + QStringLiteral("/account/work/color"), "#FF2968\n");
}

// The benchmark opens nothing.
class NoLinks : public LinkOpener {
public:
    bool open(const QUrl&) override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QTemporaryDir home;
    const QDateTime now = QDateTime::currentDateTime();
    NoLinks links;
    IcsFolderCalendarStore store(home.path(), links);
    if (!home.isValid() || !generate(store.calendarsFolder(), now)) {
        std::fprintf(stderr, "meetings_refresh_bench: could not write the calendar folder\n");
        return 1;
    }
    const QDateTime endOfDay(now.date().addDays(1), QTime(0, 0));

    QElapsedTimer timer;
    timer.start();
    const qsizetype coldCount = store.events(now, endOfDay).size();
    const double cold = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::vector<double> warm;
    for (int run = 0; run < kWarmRuns; ++run) {
        timer.restart();
        if (store.events(now, endOfDay).size() != coldCount) {
            std::fprintf(stderr, "meetings_refresh_bench: an unchanged folder gave other events\n");
            return 1;
        }
        warm.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(warm.begin(), warm.end());
    const double median = warm[warm.size() / 2];
    const double ratio = median / cold;
    std::printf("events today: %lld\ncold refresh: %.1f ms\nunchanged refresh (median of %d): %.1f ms\n"
                "ratio: %.3f (target at most 0.100)\n",
                static_cast<long long>(coldCount), cold, kWarmRuns, median, ratio);
    if (ratio > 0.1) {
        std::printf("FAIL: an unchanged refresh took more than a tenth of a cold one\n");
        return 1;
    }
    std::printf("PASS\n");
    return 0;
}
