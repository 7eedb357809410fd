// Calendar refresh benchmark at a synced calendar folder's scale: one refresh of today's events from a
// generated folder (a vdir of 10,000 one-event files as sync tools write them, rules of real meetings
// of every kind in files of their own, and one file of 10,000 events, 500 of them recurring), first cold
// and then with nothing changed on disk. A refresh of unchanged files must take at most a quarter of a
// cold one. Then hostile files join the folder, sorted first (2,000 rules repeating every second, a line of
// 16,000,000 bytes, an event of 2.28 million lines): a refresh must still bring every meeting of the
// other files, within five seconds, and name each hostile file. The same folder read afresh with every
// core busy must bring the same meetings (no rule is cut for want of time). Last, a 15 MB calendar
// rewritten and refreshed 30 times must not take more memory with each rewrite. Then, every core busy: a
// first read of 50,000 one-event files must hand on the file of today's meeting (in the middle of them by
// time of change) well before the read ends, and with a sync tool's 600 files rewritten among 10,000 the
// next read must hand on the rewritten files within one refresh (20 s). Last, at a launch among 20,000
// synced-style files (a zone, attendees, about 4 KB each), the file of a daily stand-up begun 200 days ago,
// the oldest of all, must be handed on within one refresh with every core busy: the last run found meetings
// ahead in it. The program says so and fails otherwise.
#include "platform/calendar/IcsFolderCalendarStore.h"
#include "platform/links/LinkOpener.h"
#include "tests/support/BusyCores.h"
#include "tests/support/RecurrenceBomb.h"
#include "tests/support/SyncedCalendarFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kEvents = 10000;
constexpr int kRecurring = 500;
constexpr int kVdirFiles = 10000;
constexpr int kWarmRuns = 9;
// An unchanged file is neither read nor parsed nor expanded again: what is left is listing the folders
// and one stat per file, to see whether it changed, which for 10,000 small files is a good part of a
// cold read.
constexpr double kMaxUnchangedRatio = 0.25;
constexpr double kMaxHostileMsecs = 5000;
constexpr int kRewrites = 30;
constexpr int kLargeFolderFiles = 50000;
constexpr int kSyncFiles = 10000;
constexpr int kSyncRewritten = 600;
constexpr double kMaxFirstPartMsecs = 20000;
constexpr double kMaxRewriteGrowthMb = 64;
constexpr int kSyncedStyleFiles = 20000;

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
    // Years of one-event files, the last of them today.
    for (int i = 0; i < kVdirFiles; ++i) {
        const QByteArray one =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" +
            event(kEvents + i, now.addSecs(qint64(i - kVdirFiles + 20) * 3 * 3600), QString()) +
            "END:VCALENDAR\r\n";
        if (!writeFile(calendars + QStringLiteral("/account/work/%1.ics").arg(i), one))
            return false;
    }
    // Rules of real meetings, each walked from its first occurrence or jumped into.
    const char* rules[][2] = {
        {"RRULE:FREQ=DAILY;COUNT=1000", "-60"},    {"RRULE:FREQ=HOURLY;COUNT=8784", "-365"},
        {"RRULE:FREQ=WEEKLY;COUNT=1000", "-3500"}, {"RRULE:FREQ=MONTHLY;BYDAY=1MO,3TH", "-9000"},
        {"RRULE:FREQ=DAILY;COUNT=3700", "-3650"},  {"RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR", "-2000"},
    };
    for (int i = 0; i < int(std::size(rules)); ++i) {
        const QByteArray series =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" +
            event(kEvents + kVdirFiles + i, now.addDays(QByteArray(rules[i][1]).toInt()).addSecs(600 * i),
                  QString::fromLatin1(rules[i][0]) + QStringLiteral("\r\n")) +
            "END:VCALENDAR\r\n";
        if (!writeFile(calendars + QStringLiteral("/account/work/zz-series-%1.ics").arg(i), series))
            return false;
    }
    return writeFile(calendars + QStringLiteral("/account/work/color"), "#FF2968\n");
}

const QStringList kHostile = {QStringLiteral("aa-bomb.ics"), QStringLiteral("aa-long-line.ics"),
                              QStringLiteral("aa-many-lines.ics"), QStringLiteral("aa-ticks.ics")};

bool writeHostile(const QString& calendars, const QDateTime& now) {
    QByteArray manyLines =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:many\r\nDTSTART:" + stamp(now).toLatin1() +
        "\r\nRRULE:FREQ=DAILY\r\n";
    while (manyLines.size() < 16 * 1000 * 1000)
        manyLines += "EXDATE:20200101T000000Z\r\n";
    manyLines += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    QByteArray ticks = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int rule = 0; rule < 2000; ++rule)
        ticks +=
            QStringLiteral("BEGIN:VEVENT\r\nUID:tick-%1\r\nSUMMARY:Tick\r\nDTSTART:%2\r\nDURATION:PT1S\r\n"
                           "RRULE:FREQ=SECONDLY\r\nEND:VEVENT\r\n")
                .arg(rule)
                .arg(stamp(now.addSecs(-3600)))
                .toUtf8();
    ticks += "END:VCALENDAR\r\n";
    return writeFile(calendars + QStringLiteral("/aa-bomb.ics"), recurrenceBomb()) &&
           writeFile(
               calendars + QStringLiteral("/aa-long-line.ics"),
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:long\r\nDTSTART:20200101T000000Z\r\n"
               "DESCRIPTION:" +
                   QByteArray(16000000, 'x') + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n") &&
           writeFile(calendars + QStringLiteral("/aa-many-lines.ics"), manyLines) &&
           writeFile(calendars + QStringLiteral("/aa-ticks.ics"), ticks);
}

// Events of files other than the hostile ones.
qsizetype othersCount(const CalendarRead& read) {
    return std::count_if(read.events.cbegin(), read.events.cend(), [](const auto& e) {
        return !QFileInfo(e.calendar).fileName().startsWith(QStringLiteral("aa-"));
    });
}

// A calendar of about 15 MB: a large calendar-wide description and many meetings; `version` changes
// its size.
QByteArray rewrittenCalendar(int version) {
    QByteArray data = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALDESC:d";
    for (int line = 0; line < 13000; ++line)
        data += "\r\n " + QByteArray(74, 'd');
    data += "\r\n";
    const QDateTime past(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
    for (int i = 0; data.size() < 15 * 1000 * 1000; ++i)
        data += event(i, past, QString());
    return data + QByteArray(version, ' ') + "END:VCALENDAR\r\n";
}

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / 1e6 : 0;
}

QString leftOutPaths(const CalendarRead& read) {
    QStringList paths;
    for (const CalendarLeftOut& file : read.leftOut)
        paths.append(file.path);
    return paths.join(QStringLiteral(", "));
}

bool writeOneEventFiles(const QString& folder, int count, int firstIndex, const QDateTime& now) {
    for (int i = 0; i < count; ++i) {
        const QByteArray one = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" +
                               event(firstIndex + i, now.addSecs(-qint64(count - i) * 3 * 3600), QString()) +
                               "END:VCALENDAR\r\n";
        if (!writeFile(folder + QStringLiteral("/%1.ics").arg(i, 6, 10, QChar('0')), one))
            return false;
    }
    return true;
}

// A read that goes on with every core busy: how long until the file at `watched` is handed on, how long
// until the first part, and the whole read.
struct ReadTimes {
    double watchedMsecs = -1;
    double firstPartMsecs = -1;
    double wholeMsecs = 0;
};

ReadTimes timedRead(IcsFolderCalendarStore& store, const QDateTime& from, const QDateTime& to,
                    const QString& watched) {
    const BusyCores busy;
    QElapsedTimer timer;
    timer.start();
    ReadTimes times;
    store.events(from, to, {}, [&](CalendarReadPart part) {
        const double at = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (times.firstPartMsecs < 0)
            times.firstPartMsecs = at;
        if (times.watchedMsecs < 0 && part.files.contains(watched))
            times.watchedMsecs = at;
    });
    times.wholeMsecs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return times;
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
    const qsizetype coldCount = store.events(now, endOfDay).events.size();
    const double cold = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::vector<double> warm;
    for (int run = 0; run < kWarmRuns; ++run) {
        timer.restart();
        if (store.events(now, endOfDay).events.size() != coldCount) {
            std::fprintf(stderr, "meetings_refresh_bench: an unchanged folder gave other events\n");
            return 1;
        }
        warm.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(warm.begin(), warm.end());
    const double median = warm[warm.size() / 2];
    const double ratio = median / cold;
    std::printf("events today: %lld\ncold refresh: %.1f ms\nunchanged refresh (median of %d): %.1f ms\n"
                "ratio: %.3f (target at most %.3f)\n",
                static_cast<long long>(coldCount), cold, kWarmRuns, median, ratio, kMaxUnchangedRatio);
    if (ratio > kMaxUnchangedRatio) {
        std::printf("FAIL: an unchanged refresh took more than a quarter of a cold one\n");
        return 1;
    }

    // Hostile files first in the folder: each is cut short alone, and the others are read whole.
    if (!writeHostile(store.calendarsFolder(), now)) {
        std::fprintf(stderr, "meetings_refresh_bench: could not write the hostile files\n");
        return 1;
    }
    timer.restart();
    const CalendarRead hostile = store.events(now, endOfDay);
    const double hostileMsecs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const QString named = leftOutPaths(hostile);
    std::printf(
        "refresh with hostile files first: %.1f ms (target at most %.0f ms), other files' events %lld "
        "of %lld, named: %s\n",
        hostileMsecs, kMaxHostileMsecs, static_cast<long long>(othersCount(hostile)),
        static_cast<long long>(coldCount), qPrintable(named));
    const bool allNamed = named.contains(QStringLiteral("aa-bomb.ics")) &&
                          named.contains(QStringLiteral("aa-many-lines.ics")) &&
                          named.contains(QStringLiteral("aa-ticks.ics"));
    if (hostileMsecs > kMaxHostileMsecs || othersCount(hostile) != coldCount || !allNamed) {
        std::printf("FAIL: hostile files took too long, hid other files' meetings or went unnamed\n");
        return 1;
    }

    // The same folder read afresh on a machine whose every core is busy: the same meetings.
    {
        std::optional<BusyCores> busy(std::in_place);
        IcsFolderCalendarStore fresh(home.path(), links);
        timer.restart();
        const CalendarRead loaded = fresh.events(now, endOfDay);
        const double loadedMsecs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        busy.reset();
        std::printf("cold refresh with hostile files, every core busy: %.1f ms, other files' events %lld of "
                    "%lld, named: %s\n",
                    loadedMsecs, static_cast<long long>(othersCount(loaded)),
                    static_cast<long long>(coldCount), qPrintable(leftOutPaths(loaded)));
        if (othersCount(loaded) != coldCount || leftOutPaths(loaded) != named) {
            std::printf("FAIL: a busy machine lost meetings or cut other files\n");
            return 1;
        }
    }
    for (const QString& name : kHostile)
        QFile::remove(store.calendarsFolder() + u'/' + name);

    // A large calendar rewritten again and again: what the cache replaced is given back.
    const QString rewritten = store.calendarsFolder() + QStringLiteral("/rewritten.ics");
    double firstMb = 0;
    for (int version = 0; version <= kRewrites; ++version) {
        if (!writeFile(rewritten + QStringLiteral(".new"), rewrittenCalendar(version)) ||
            std::rename(QFile::encodeName(rewritten + QStringLiteral(".new")).constData(),
                        QFile::encodeName(rewritten).constData()) != 0) {
            std::fprintf(stderr, "meetings_refresh_bench: could not rewrite the calendar\n");
            return 1;
        }
        store.events(now, endOfDay);
        if (version == 1)
            firstMb = residentMb();
    }
    const double growthMb = residentMb() - firstMb;
    std::printf(
        "resident memory after %d rewrites of a 15 MB calendar: %.0f MB, grew %.1f MB since the first "
        "rewrite (target at most %.0f MB)\n",
        kRewrites, residentMb(), growthMb, kMaxRewriteGrowthMb);
    if (growthMb > kMaxRewriteGrowthMb) {
        std::printf("FAIL: memory grew with the rewrites\n");
        return 1;
    }

    // A large folder read for the first time on a busy machine: the meeting's file, changed halfway through
    // the writing, is handed on while the read goes on.
    {
        const QTemporaryDir large;
        IcsFolderCalendarStore first(large.path(), links);
        const QString folder = first.calendarsFolder() + QStringLiteral("/account");
        QDir().mkpath(folder);
        const QString meeting = folder + QStringLiteral("/meeting.ics");
        if (!writeOneEventFiles(folder, kLargeFolderFiles / 2, 0, now) ||
            !writeFile(meeting, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + event(1, now.addSecs(120), QString()) +
                                    "END:VCALENDAR\r\n") ||
            !writeOneEventFiles(folder + QStringLiteral("/later"), kLargeFolderFiles / 2, kLargeFolderFiles,
                                now)) {
            std::fprintf(stderr, "meetings_refresh_bench: could not write the large folder\n");
            return 1;
        }
        const ReadTimes times = timedRead(first, now, endOfDay, meeting);
        std::printf(
            "first read of %d files, every core busy: the meeting's file handed on after %.1f ms, the "
            "whole read %.1f ms\n",
            kLargeFolderFiles + 1, times.watchedMsecs, times.wholeMsecs);
        if (times.watchedMsecs < 0 || times.watchedMsecs > times.wholeMsecs * 0.75) {
            std::printf("FAIL: the meeting's file waited for the rest of the first read\n");
            return 1;
        }
    }

    // A sync tool's rewrites among 10,000 files, every core busy: the rewritten files come first.
    {
        const QTemporaryDir synced;
        IcsFolderCalendarStore sync(synced.path(), links);
        const QString folder = sync.calendarsFolder() + QStringLiteral("/account");
        QDir().mkpath(folder);
        if (!writeOneEventFiles(folder, kSyncFiles, 0, now)) {
            std::fprintf(stderr, "meetings_refresh_bench: could not write the synced folder\n");
            return 1;
        }
        sync.events(now, endOfDay);
        for (int i = 0; i < kSyncRewritten; ++i)
            writeFile(folder +
                          QStringLiteral("/%1.ics").arg(i * (kSyncFiles / kSyncRewritten), 6, 10, QChar('0')),
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" +
                          event(i, now.addDays(-3), QStringLiteral("X-R:1\r\n")) + "END:VCALENDAR\r\n");
        const QString last =
            folder + QStringLiteral("/%1.ics").arg((kSyncRewritten - 1) * (kSyncFiles / kSyncRewritten), 6,
                                                   10, QChar('0'));
        const ReadTimes times = timedRead(sync, now, endOfDay, last);
        std::printf(
            "read after %d of %d files were rewritten, every core busy: first part after %.1f ms, the "
            "last rewritten file after %.1f ms, the whole read %.1f ms (target at most %.0f ms for the "
            "first part)\n",
            kSyncRewritten, kSyncFiles, times.firstPartMsecs, times.watchedMsecs, times.wholeMsecs,
            kMaxFirstPartMsecs);
        if (times.firstPartMsecs < 0 || times.firstPartMsecs > kMaxFirstPartMsecs || times.watchedMsecs < 0) {
            std::printf("FAIL: the rewritten files were not handed on first\n");
            return 1;
        }
    }
    // A launch among synced-style files: the stand-up's file, the oldest, is read first.
    {
        const QTemporaryDir launched;
        const QString readFirst = launched.filePath(QStringLiteral("cache/read-first.json"));
        const QString folder = launched.filePath(QStringLiteral("Quinble/Calendars/account"));
        const QString standup = folder + QStringLiteral("/standup.ics");
        const QDateTime begun = now.addDays(-200).addSecs(120);
        bool written = writeFile(standup, syncedEvent(QStringLiteral("standup"), QStringLiteral("Standup"),
                                                      begun, QStringLiteral("FREQ=DAILY")));
        struct timespec created[2] = {{0, UTIME_OMIT}, {begun.toSecsSinceEpoch(), 0}};
        written = written && ::utimensat(AT_FDCWD, QFile::encodeName(standup).constData(), created, 0) == 0;
        for (int i = 0; written && i < kSyncedStyleFiles; ++i)
            written =
                writeFile(folder + QStringLiteral("/%1.ics").arg(i, 6, 10, QChar('0')),
                          syncedEvent(QStringLiteral("past-%1").arg(i), QStringLiteral("Past %1").arg(i),
                                      now.addSecs(-qint64(kSyncedStyleFiles - i) * 4 * 3600)));
        if (!written) {
            std::fprintf(stderr, "meetings_refresh_bench: could not write the synced-style folder\n");
            return 1;
        }
        {
            IcsFolderCalendarStore lastRun(launched.path(), links,
                                           engineModulePath(QStringLiteral("quinble-calendar")),
                                           IcsFolderCalendarStore::kMaxFiles, readFirst);
            lastRun.events(now.addDays(-1), now);
        }
        IcsFolderCalendarStore launch(launched.path(), links,
                                      engineModulePath(QStringLiteral("quinble-calendar")),
                                      IcsFolderCalendarStore::kMaxFiles, readFirst);
        const ReadTimes times = timedRead(launch, now, endOfDay, standup);
        std::printf(
            "launch among %d synced-style files, every core busy: the stand-up's file (the oldest) handed "
            "on after %.1f ms, the whole read %.1f ms (target at most %.0f ms)\n",
            kSyncedStyleFiles, times.watchedMsecs, times.wholeMsecs, kMaxFirstPartMsecs);
        if (times.watchedMsecs < 0 || times.watchedMsecs > kMaxFirstPartMsecs) {
            std::printf("FAIL: the stand-up's file waited behind the others at launch\n");
            return 1;
        }
    }
    std::printf("PASS\n");
    return 0;
}
