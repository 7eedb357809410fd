// Continuous-speech benchmark: talk without a pause of half a second (espeak-ng reading a passage of
// meeting talk, looped), 10 and 60 minutes of it, through the system recogniser's adapter as the
// recorder writes it (48 kHz stereo float CAF), each timed from the request to the final result with
// the model already loaded. Prints each real-time factor, the words found and where the last one lies.
// Goal: the hour's real-time factor is at most 1.25 times the ten minutes' (time grows with the length,
// not faster), and both have words in their last minute (the talk comes out whole).
#include "core/FileLog.h"
#include "platform/speech/engine/PocketSphinxRecognition.h"
#include "support/ContinuousSpeech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr double kRatioTarget = 1.25;

struct Run {
    double seconds = 0;    // from the request to the final result
    int words = -1;        // -1 when it failed
    double lastWordAt = 0; // seconds into the file
};

// Waits on the calling thread for the recogniser's answers, which come on its own.
class Waiter {
public:
    void notify(const std::function<void()>& change) {
        std::lock_guard lock(m_mutex);
        change();
        m_changed.notify_all();
    }
    void waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, done);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

std::shared_ptr<SpeechRecognition::Recognizer> loadRecognizer(SpeechRecognition& recognition) {
    Waiter waiter;
    std::shared_ptr<SpeechRecognition::Recognizer> recognizer;
    bool made = false;
    recognition.makeRecognizer("en-US", [&](std::shared_ptr<SpeechRecognition::Recognizer> r) {
        waiter.notify([&] {
            recognizer = std::move(r);
            made = true;
        });
    });
    waiter.waitFor([&] { return made; });
    return recognizer && recognizer->isAvailable() ? recognizer : nullptr;
}

Run recognize(SpeechRecognition::Recognizer& recognizer, const QString& file) {
    Waiter waiter;
    std::optional<SpeechRecognition::Result> result;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    recognizer.recognize({file, true, true}, [&](const std::optional<SpeechRecognition::Result>& r,
                                                 const std::optional<QString>& error) {
        if (error)
            std::fprintf(stderr, "adapter: %s\n", qPrintable(*error));
        waiter.notify([&] {
            result = r;
            done = true;
        });
    });
    waiter.waitFor([&] { return done; });
    Run run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    if (result && result->isFinal) {
        const auto& segments = result->bestTranscription.segments;
        run.words = int(segments.size());
        run.lastWordAt = segments.isEmpty() ? 0 : segments.back().timestamp;
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::unique_ptr<SpeechRecognition> recognition(quinbleCreateSpeechRecognition(&appLog));
    const auto recognizer = loadRecognizer(*recognition);
    if (!recognizer) {
        std::fprintf(stderr, "no recogniser (is pocketsphinx-en-us installed?)\n");
        return 1;
    }
    QTemporaryDir dir;
    double factors[2] = {};
    bool whole = true;
    const double lengths[2] = {600, 3600};
    for (int i = 0; i < 2; ++i) {
        const QString file = dir.filePath(QStringLiteral("talk.caf"));
        if (!ContinuousSpeech::write(file, lengths[i], 48000, 2, SF_FORMAT_CAF | SF_FORMAT_FLOAT)) {
            std::fprintf(stderr, "could not write the talk (is espeak-ng installed?)\n");
            return 1;
        }
        const Run run = recognize(*recognizer, file);
        QFile::remove(file);
        if (run.words < 0) {
            std::fprintf(stderr, "the adapter gave no result\n");
            return 1;
        }
        factors[i] = run.seconds / lengths[i];
        whole = whole && run.lastWordAt > lengths[i] - 60;
        std::printf("%.0f min of talk: %.1f s, real-time factor %.3f, %d words, the last at %.1f s\n",
                    lengths[i] / 60, run.seconds, factors[i], run.words, run.lastWordAt);
        std::fflush(stdout);
    }
    const double ratio = factors[1] / factors[0];
    const bool pass = whole && ratio <= kRatioTarget;
    std::printf("real-time factor, hour against ten minutes: %.2f (goal: at most %.2f); words in the last "
                "minute: %s %s\n",
                ratio, kRatioTarget, whole ? "yes" : "no", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
