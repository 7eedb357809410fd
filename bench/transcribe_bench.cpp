// Transcription benchmark: ten minutes of the packaged read speech, with short pauses, through the
// system recogniser's adapter as the recorder writes it (48 kHz stereo float CAF), against PocketSphinx's
// own continuous recogniser on the same audio at 16 kHz with the same settings, both timed in this run
// from start to last word (model loading included). Goal: the adapter takes at most 1.25 times as
// long. Also prints the adapter's real-time factor.
#include "core/FileLog.h"
#include "platform/speech/engine/PocketSphinxDecoder.h"
#include "platform/speech/engine/PocketSphinxRecognition.h"
#include "support/SpeechClips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sndfile.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

constexpr double kSeconds = 600;
constexpr double kPause = 0.5;
constexpr double kRatioTarget = 1.25;

QList<SpeechClips::Piece> tenMinutes() {
    QList<SpeechClips::Piece> pieces;
    double total = 0;
    while (total < kSeconds) {
        for (const QString& id : SpeechClips::ids()) {
            pieces.append({id});
            pieces.append({{}, kPause});
        }
        // 24.7 s of speech a round, and the pauses.
        total += 24.73 + 5 * kPause;
    }
    return pieces;
}

double fileSeconds(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return 0;
    sf_close(file);
    return double(info.frames) / info.samplerate;
}

// The reference: words it printed, or -1 when it failed.
int runReference(const QString& wav, double* seconds) {
    QStringList arguments = {"-infile", wav, "-logfn", "/dev/null"};
    for (const std::string& word : PocketSphinxDecoder::arguments(QUINBLE_BENCH_MODELDIR))
        arguments.append(QString::fromStdString(word));
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start("pocketsphinx_continuous", arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "pocketsphinx_continuous failed: %s\n", qPrintable(process.errorString()));
        return -1;
    }
    *seconds = clock.nsecsElapsed() / 1e9;
    return QString::fromUtf8(process.readAllStandardOutput())
        .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)
        .size();
}

// The adapter, as the application loads it: words it gave, or -1 when it failed.
int runAdapter(const QString& caf, double* seconds) {
    std::unique_ptr<SpeechRecognition> recognition(quinbleCreateSpeechRecognition(&appLog));
    std::mutex mutex;
    std::condition_variable answered;
    std::shared_ptr<SpeechRecognition::Recognizer> recognizer;
    std::optional<SpeechRecognition::Result> result;
    bool made = false;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    recognition->makeRecognizer("en-US", [&](std::shared_ptr<SpeechRecognition::Recognizer> r) {
        std::lock_guard lock(mutex);
        recognizer = std::move(r);
        made = true;
        answered.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return made; });
    }
    if (!recognizer || !recognizer->isAvailable())
        return -1;
    recognizer->recognize({caf, true, true}, [&](const std::optional<SpeechRecognition::Result>& r,
                                                 const std::optional<QString>& error) {
        std::lock_guard lock(mutex);
        if (error)
            std::fprintf(stderr, "adapter: %s\n", qPrintable(*error));
        result = r;
        done = true;
        answered.notify_all();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
    *seconds = clock.nsecsElapsed() / 1e9;
    return result ? int(result->bestTranscription.segments.size()) : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech-16k.wav");
    const QString caf = dir.filePath("speech-48k.caf");
    const QList<SpeechClips::Piece> pieces = tenMinutes();
    if (!SpeechClips::write(wav, pieces, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16) ||
        !SpeechClips::write(caf, pieces, 48000, 2, SF_FORMAT_CAF | SF_FORMAT_FLOAT)) {
        std::fprintf(stderr, "could not write the speech files (is pocketsphinx-testdata installed?)\n");
        return 1;
    }
    const double audio = fileSeconds(caf);
    std::printf("audio: %.1f s of speech, 48 kHz stereo CAF and 16 kHz WAV\n", audio);

    double referenceSeconds = 0;
    const int referenceWords = runReference(wav, &referenceSeconds);
    if (referenceWords < 0)
        return 1;
    std::printf("pocketsphinx_continuous (16 kHz): %.1f s, %d words\n", referenceSeconds, referenceWords);

    double adapterSeconds = 0;
    const int adapterWords = runAdapter(caf, &adapterSeconds);
    if (adapterWords < 0) {
        std::fprintf(stderr, "the adapter gave no result\n");
        return 1;
    }
    std::printf("adapter (48 kHz CAF): %.1f s, %d words\n", adapterSeconds, adapterWords);

    const double ratio = adapterSeconds / referenceSeconds;
    std::printf("real-time factor: %.3f\n", adapterSeconds / audio);
    std::printf("time ratio: %.2f (goal: at most %.2f) %s\n", ratio, kRatioTarget,
                ratio <= kRatioTarget ? "PASS" : "FAIL");
    return ratio <= kRatioTarget ? 0 : 1;
}
