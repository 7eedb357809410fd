// Back-to-back meetings benchmark: a long meeting that a crash left behind (continuous talk, 33 minutes
// unless a number of minutes is given, written as the recorder writes the microphone: 48 kHz stereo
// float CAF) is processed at launch through the real recogniser, and a second meeting is recorded
// meanwhile from a private PulseAudio server. Prints how long the start took, how long the second
// meeting waited for its turn, and what was saved.
// Goal: the start records within 2 s of being asked although the long meeting is being processed, the
// second meeting is saved whole (its length at least what was spoken into it) and after the first,
// each under the time its recording began.
#include "support/ContinuousSpeech.h"
#include "support/PulseAudioServer.h"
#include "support/RealSmartNotes.h"
#include "support/SpeechClips.h"
#include "tools/smart-notes/CaptureFile.h"
#include "tools/smart-notes/MeetingSession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <sndfile.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr qint64 kStartTarget = 2000;

// Runs the event loop until `done` or the time is up.
bool waitFor(const std::function<bool()>& done, qint64 ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const double minutes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 33;
    QTemporaryDir home(QDir::currentPath() + "/notes-queue-bench-XXXXXX");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (home.path() + "/" + name).toLocal8Bit());
    PulseAudioServer sound;
    if (!sound.start() || !sound.addMicrophone()) {
        std::fprintf(stderr, "could not start a PulseAudio server\n");
        return 1;
    }
    const QString left = CaptureFile::folder() + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(left);
    if (!ContinuousSpeech::write(left + "/quinble-meeting-mic-1.caf", minutes * 60, 48000, 2,
                                 SF_FORMAT_CAF | SF_FORMAT_FLOAT)) {
        std::fprintf(stderr, "could not write the talk (is espeak-ng installed?)\n");
        return 1;
    }

    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    RealSmartNotes notes;
    SmartNotesTool& tool = notes.start();
    waitFor([] { return false; }, 5000); // the long meeting is well under way
    std::printf("after 5 s: %s\n", qPrintable(tool.processingMessage()));

    std::optional<std::optional<QString>> outcome;
    QElapsedTimer starting;
    starting.start();
    tool.start([&](std::optional<QString> failure) { outcome = failure; });
    waitFor([&] { return outcome.has_value(); }, 30000);
    const qint64 startMs = starting.elapsed();
    if (!outcome || *outcome) {
        std::fprintf(stderr, "the start did not record: %s\n", outcome ? qPrintable(**outcome) : "no answer");
        return 1;
    }
    const auto spoken = sound.play(SpeechClips::path("0880"), "quinble_test_mic");
    QElapsedTimer speaking;
    speaking.start();
    waitFor([&] { return spoken->state() == QProcess::NotRunning; }, 30000);
    const double spokenSeconds = speaking.elapsed() / 1000.0;
    waitFor([] { return false; }, 300);
    tool.stop();
    const qint64 stoppedAt = sinceLaunch.elapsed();
    waitFor([&] { return !tool.isBusy(); }, qint64(minutes * 60 * 4 * 1000) + 600000);
    const qint64 doneAt = sinceLaunch.elapsed();

    const QList<MeetingSession> saved = MeetingSession::loadAll();
    std::printf("start while processing: %lld ms (goal: at most %lld ms)\n", startMs, kStartTarget);
    std::printf("the second meeting waited %.1f s after its stop; everything done %.1f s after launch\n",
                (doneAt - stoppedAt) / 1000.0, doneAt / 1000.0);
    for (const MeetingSession& session : saved)
        std::printf("saved: %s, %s, %zd lines\n", qPrintable(session.date.toString(Qt::ISODate)),
                    qPrintable(session.durationText()), size_t(session.transcript.size()));
    const bool inOrder = saved.size() == 2 && saved[1].duration >= minutes * 60 - 1 &&
                         saved[0].date > saved[1].date && saved[0].duration >= spokenSeconds - 0.5;
    const bool pass = inOrder && startMs <= kStartTarget;
    std::printf("both saved, whole and in order: %s %s\n", inOrder ? "yes" : "no", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
