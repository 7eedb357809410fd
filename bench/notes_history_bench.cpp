// Long-history benchmark: the application (startup_child) launched with one saved Smart Notes meeting
// and with 500 saved meetings of real length (45 minutes of talk each, about 100 KB of JSON), on the
// offscreen platform. For each it measures the wall time from process start to the first painted
// dashboard, the peak resident memory then, the time from asking for the Smart Notes page to its
// first paint, and the peak resident memory then; medians of fresh processes, run alternately.
// The page reads the history off the GUI thread and lists it once read, the rows below its first
// screen after that: the time until every row of HISTORY is painted (1 row against 25) is reported
// beside the goal, and so is the first opening over a history no launch has listed yet.
// Goal: with 500 meetings each of the four figures is at most 1.2x what it is with one.
#include "tools/smart-notes/MeetingSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kRuns = 21;
constexpr int kChildTimeoutMs = 60000;
constexpr double kRatioTarget = 1.2;
constexpr int kLinesPerMeeting = 675; // one line every 4 s of a 45-minute meeting

struct Sample {
    double launchMs = 0;
    long launchPeakKiB = 0;
    double pageMs = 0;
    long pagePeakKiB = 0;
    double historyMs = 0; // until every row of HISTORY is painted
};

const QStringList kWords = {
    "we",     "should", "ship",  "the",     "release", "on",      "friday",  "after", "review",
    "budget", "looks",  "fine",  "but",     "hiring",  "plan",    "needs",   "more",  "time",
    "design", "team",   "will",  "share",   "mockups", "by",      "monday",  "and",   "then",
    "client", "asked",  "about", "pricing", "support", "tickets", "dropped", "last",  "week",
};

QString sentence(QRandomGenerator& random, int words) {
    QStringList out;
    for (int i = 0; i < words; ++i)
        out.append(kWords[random.bounded(int(kWords.size()))]);
    out[0][0] = out[0][0].toUpper();
    return out.join(' ') + '.';
}

MeetingSession meeting(QRandomGenerator& random, int index) {
    MeetingSession session;
    session.id = QUuid::createUuid();
    session.date = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(index) * 86400);
    session.title = QStringLiteral("Weekly sync %1").arg(index + 1);
    session.duration = kLinesPerMeeting * 4.0;
    for (int line = 0; line < kLinesPerMeeting; ++line)
        session.transcript.append(
            {QUuid::createUuid(), line % 3 ? "Them" : "You", sentence(random, 14), line * 4.0});
    QStringList paragraphs;
    for (int i = 0; i < 8; ++i)
        paragraphs.append(sentence(random, 24));
    session.summary.summary = "## Summary\n" + paragraphs.join('\n');
    for (int i = 0; i < 6; ++i)
        session.summary.actionItems.append(sentence(random, 10));
    session.summary.engine = QStringLiteral("On-device");
    return session;
}

// A home whose data folder holds `count` saved meetings.
bool writeHistory(const QString& home, int count) {
    qputenv("XDG_DATA_HOME", (home + "/XDG_DATA_HOME").toLocal8Bit());
    QRandomGenerator random(53);
    for (int i = 0; i < count; ++i) {
        QString error;
        if (!MeetingSession::save(meeting(random, i), &error)) {
            std::fprintf(stderr, "could not write a session: %s\n", qPrintable(error));
            return false;
        }
    }
    return true;
}

std::optional<Sample> runOnce(const QString& home, int meetings) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(variable), home + "/" + variable);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    // HISTORY lists the 25 newest.
    child.start(QStringLiteral(QUINBLE_CHILD_PROGRAM),
                {QStringLiteral("--notes-page"), QString::number(std::min(meetings, 25))});
    Sample sample;
    bool launched = false;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        if (!child.canReadLine() && !child.waitForReadyRead(kChildTimeoutMs))
            break;
        const QList<QByteArray> words = child.readLine().trimmed().split(' ');
        if (words.value(0) == "painted") {
            sample.launchMs = clock.nsecsElapsed() / 1e6;
            sample.launchPeakKiB = words.value(1).toLong();
            launched = true;
        } else if (words.value(0) == "page" && launched) {
            sample.pageMs = words.value(1).toDouble();
            sample.pagePeakKiB = words.value(2).toLong();
        } else if (words.value(0) == "history" && sample.pageMs > 0) {
            sample.historyMs = words.value(1).toDouble();
            child.waitForFinished(kChildTimeoutMs);
            return sample;
        }
    }
    child.kill();
    child.waitForFinished(kChildTimeoutMs);
    return std::nullopt;
}

template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Medians {
    double launchMs;
    double launchPeakMB;
    double pageMs;
    double pagePeakMB;
    double historyMs;
};

Medians medians(const std::vector<Sample>& samples) {
    std::vector<double> launch, launchPeak, page, pagePeak, history;
    for (const Sample& s : samples) {
        history.push_back(s.historyMs);
        launch.push_back(s.launchMs);
        launchPeak.push_back(s.launchPeakKiB / 1024.0);
        page.push_back(s.pageMs);
        pagePeak.push_back(s.pagePeakKiB / 1024.0);
    }
    return {median(launch), median(launchPeak), median(page), median(pagePeak), median(history)};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir root(QDir::currentPath() + "/notes-history-bench-XXXXXX");
    const int counts[] = {1, 500};
    QString homes[2];
    for (int i = 0; i < 2; ++i) {
        homes[i] = root.path() + QStringLiteral("/%1").arg(counts[i]);
        if (!writeHistory(homes[i], counts[i]))
            return 1;
    }
    std::printf("history of 500 meetings: %.1f MB of session files\n", [&] {
        qint64 bytes = 0;
        for (const QFileInfo& f :
             QDir(homes[1] + "/XDG_DATA_HOME/Quinble/Sessions").entryInfoList(QDir::Files))
            bytes += f.size();
        return bytes / 1e6;
    }());
    // The first opening lists a history no launch has listed yet.
    for (int i = 0; i < 2; ++i) {
        const std::optional<Sample> first = runOnce(homes[i], counts[i]);
        if (!first) {
            std::fprintf(stderr, "%d meetings: the page was never painted\n", counts[i]);
            return 1;
        }
        std::printf("%d meetings, first opening ever: page %.1f ms, history whole %.1f ms, peak %.1f MB\n",
                    counts[i], first->pageMs, first->historyMs, first->pagePeakKiB / 1024.0);
    }
    std::vector<Sample> samples[2];
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < 2; ++i) {
            const std::optional<Sample> sample = runOnce(homes[i], counts[i]);
            if (!sample) {
                std::fprintf(stderr, "run %d, %d meetings: the page was never painted\n", run + 1, counts[i]);
                return 1;
            }
            std::printf(
                "run %d, %3d meetings: launch %.1f ms, peak %.1f MB; page %.1f ms (history whole %.1f "
                "ms), peak %.1f MB\n",
                run + 1, counts[i], sample->launchMs, sample->launchPeakKiB / 1024.0, sample->pageMs,
                sample->historyMs, sample->pagePeakKiB / 1024.0);
            samples[i].push_back(*sample);
        }
    }
    const Medians one = medians(samples[0]);
    const Medians many = medians(samples[1]);
    const struct {
        const char* what;
        const char* unit;
        double one;
        double many;
    } figures[] = {
        {"launch to painted dashboard", "ms", one.launchMs, many.launchMs},
        {"peak memory at launch", "MB", one.launchPeakMB, many.launchPeakMB},
        {"Smart Notes page opening", "ms", one.pageMs, many.pageMs},
        {"peak memory with the page open", "MB", one.pagePeakMB, many.pagePeakMB},
    };
    bool within = true;
    for (const auto& f : figures) {
        const double ratio = f.many / f.one;
        within = within && ratio <= kRatioTarget;
        std::printf("%s: %.1f %s with 1 meeting, %.1f %s with 500: %.2fx (target at most %.1fx)\n", f.what,
                    f.one, f.unit, f.many, f.unit, ratio, kRatioTarget);
    }
    // Not a goal: the history is read after the page is up, and there are 25 rows, not one.
    std::printf("until every row of HISTORY is painted: %.1f ms with 1 meeting (1 row), %.1f ms with 500 (25 "
                "rows)\n",
                one.historyMs, many.historyMs);
    std::printf("%s\n", within ? "PASS" : "FAIL");
    return within ? 0 : 1;
}
