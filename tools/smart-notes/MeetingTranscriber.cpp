/*
 * Turns a microphone recording, a system recording or both into speaker-labelled lines sorted by
 * start. The files run one after the other, each through whisper when it is chosen and ready, or
 * through the system recogniser when it is not or when whisper gives no text. A recogniser run is
 * shared by the recogniser's callback and a watchdog timer, and whichever claims its box first
 * gives the answer. Partial reports are kept along the way, so a run that is cancelled, stalls or
 * fails still returns what had been found.
 */
#include "tools/smart-notes/MeetingTranscriber.h"

#include "core/FileLog.h"
#include "platform/text/TextBreaks.h"
#include "tools/smart-notes/EngineDisplayName.h"
#include "tools/smart-notes/ModelWorker.h"
#include "tools/smart-notes/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Guards one recognition run so that its caller is answered exactly once: by the recogniser's
// final result or error, or by the timeout, whichever claims it first.
class Box {
public:
    // Test and set happen under one lock, so of two threads arriving together just one gets true.
    // The box is never released again.
    bool claim() {
        std::lock_guard guard(lock);
        if (claimed)
            return false;
        claimed = true;
        return true;
    }

    // Once true this stays true, but a false can be outdated at once; whoever wants to answer must
    // still call claim().
    bool isClaimed() {
        std::lock_guard guard(lock);
        return claimed;
    }

private:
    std::mutex lock;
    bool claimed = false;
};

struct RecognitionRun {
    Box box;
    // Becomes null when the context is destroyed, so a late answer does not reach for a dead
    // object.
    QPointer<QObject> context;
    MeetingTranscriber::Answer done;
    std::shared_ptr<SpeechRecognition::Task> task; // set before the watchdog starts
    // What the recogniser has heard so far, from its partial reports.
    std::mutex partialLock;
    // Written by the recogniser's callback and read when a run ends early, possibly on different
    // threads, hence the lock above.
    SpeechRecognition::Transcription partial;
    // The watchdog's own, on the GUI thread: the furthest point heard and since when.
    double heard = -1;
    QElapsedTimer sinceProgress;

    // Called once, by whoever claimed the box; the answer takes what the caller holds with it, so
    // none of it outlives the answer while the watchdog winds down.
    void resume(QList<TranscriptLine> lines) {
        // The exchange leaves `done` empty in the run, which the watchdog still holds until its
        // timer is deleted. A second call would have nothing to call, so the box must be claimed
        // first.
        ModelWorker::answer(context,
                            [done = std::exchange(done, {}), lines = std::move(lines)] { done(lines); });
    }
    void keepPartial(const SpeechRecognition::Transcription& transcription) {
        std::lock_guard guard(partialLock);
        // Each report replaces the last one; nothing is added up.
        partial = transcription;
    }
    QList<TranscriptLine> partialLines(const QString& speaker) {
        std::lock_guard guard(partialLock);
        return MeetingTranscriber::linesFromTranscription(partial, speaker);
    }
    // True once the recogniser has heard nothing new for `limit`.
    bool stalled(std::chrono::milliseconds limit) {
        // Only a position beyond the furthest so far counts as progress. The first call starts the
        // clock, since 0 is already greater than -1. If the position then stays at 42 s, the clock
        // runs from the look that first saw 42, and the result is true once `limit` has passed.
        const double now = task->heardSeconds();
        if (now > heard || !sinceProgress.isValid()) {
            heard = now;
            sinceProgress.start();
            return false;
        }
        return sinceProgress.elapsed() >= limit.count();
    }
};

// A slow recogniser is waited for as long as it goes on hearing the audio (a long meeting on a busy
// machine can take longer than the meeting); one that stops moving is cancelled, and what it had
// found by then is kept.
// Each look also reports how far the recogniser has heard.
void watch(const std::shared_ptr<RecognitionRun>& run, const QString& head, const QString& speaker,
           std::chrono::milliseconds limit, const std::function<void(double)>& heard,
           const std::shared_ptr<const std::atomic<bool>>& cancelled) {
    // As a child of the context the timer goes with it, releasing its hold on the run.
    auto* watchdog = new QTimer(run->context.data());
    // Ten looks per limit, kept between 1 ms and 1 s: a limit of 500 ms gives 50 ms, one of 60 s
    // gives 1 s, and one of 5 ms divides to 0 and is raised to 1.
    watchdog->setInterval(
        std::clamp(limit / 10, std::chrono::milliseconds(1), std::chrono::milliseconds(1000)));
    QObject::connect(
        watchdog, &QTimer::timeout, watchdog, [run, head, speaker, limit, watchdog, heard, cancelled] {
            // The recogniser has answered, so only the timer is left to clear away. It is deleted
            // later because this code runs inside its own signal.
            if (run->box.isClaimed()) {
                watchdog->deleteLater();
                return;
            }
            if (heard)
                heard(run->task->heardSeconds());
            // The flag is tested before the claim; the other way round, the first look would take
            // the box and shut out the recogniser's own result.
            if (cancelled && *cancelled && run->box.claim()) {
                watchdog->deleteLater();
                run->task->cancel();
                run->resume(run->partialLines(speaker));
                return;
            }
            // The same order matters here: claim only after the stall is certain. A failed claim
            // means the recogniser answered in the meantime, and the next look removes the timer.
            if (!run->stalled(limit) || !run->box.claim())
                return;
            watchdog->deleteLater();
            // The box is already claimed, so a final result or error that the cancelling brings
            // about is ignored.
            run->task->cancel();
            const QList<TranscriptLine> lines = run->partialLines(speaker);
            appLog(head + QStringLiteral(": no progress for ") + QString::number(limit.count() / 1000.0) +
                       QStringLiteral(" s; stopped after ") + QString::number(run->heard) +
                       QStringLiteral(" s of audio with ") + QString::number(lines.size()) +
                       QStringLiteral(" lines"),
                   QStringLiteral("ERROR"));
            run->resume(lines);
        });
    // Starts the stall clock now instead of at the first tick; the result is always false here and
    // not needed.
    run->stalled(limit);
    watchdog->start();
}

// Looks at the last character alone, so "done." ends a sentence, while a closing quote after the
// full stop does not.
bool endsSentence(const QString& segment) {
    if (segment.isEmpty())
        return false;
    const QChar last = segment.back();
    return last == u'.' || last == u'!' || last == u'?';
}

// Spaces and tabs only: line breaks stay.
QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

void MeetingTranscriber::transcribe(const std::optional<QString>& systemPath,
                                    const std::optional<QString>& micPath, TranscriptionEngine engine,
                                    const Engines& engines, QObject* context, Answer done, Heard heard) {
    // Decided once, so both files start with the same engine even if the local model's status
    // changes in between.
    const bool useWhisper =
        engine == TranscriptionEngine::whisper && engines.local.status().is(ModelStatus::Case::ready);
    appLog(QStringLiteral("Transcribe engine=") + engineDisplayName(rawValue(engine)) +
           QStringLiteral(" useWhisper=") + flag(useWhisper));
    // Binds the file's number to the progress report. An empty `heard` gives an empty function,
    // which the watchdog tests for, rather than a wrapper around nothing.
    const auto heardIn = [heard](int file) -> std::function<void(double)> {
        if (!heard)
            return {};
        return [heard, file](double seconds) { heard(file, seconds); };
    };
    // Shared because both files' callbacks append to it after this function has returned.
    auto lines = std::make_shared<QList<TranscriptLine>>();
    auto finish = [lines, context, done = std::move(done)] {
        // Equal starts keep the order made: microphone lines before system lines.
        std::stable_sort(lines->begin(), lines->end(),
                         [](const TranscriptLine& a, const TranscriptLine& b) { return a.start < b.start; });
        // Queued, so the caller is answered after this call even when there is no file to
        // transcribe.
        QMetaObject::invokeMethod(
            context, [done, lines] { done(*lines); }, Qt::QueuedConnection);
    };
    // The microphone file is finished before the system file starts.
    auto system = [=] {
        // Cancelling between the files skips the second one, and the microphone's lines are still
        // delivered. All is captured by value, as this can run long after the caller's arguments
        // are gone.
        if (!systemPath || (engines.cancelled && *engines.cancelled)) {
            finish();
            return;
        }
        transcribeFile(
            *systemPath, QStringLiteral("Them"), useWhisper, engines, context,
            [lines, finish](QList<TranscriptLine> found) {
                lines->append(found);
                finish();
            },
            heardIn(micPath ? 1 : 0));
    };
    // Without a microphone file the system file is the first, which is why its progress is then
    // reported as file 0 instead of 1.
    if (!micPath) {
        system();
        return;
    }
    transcribeFile(
        *micPath, QStringLiteral("You"), useWhisper, engines, context,
        [lines, system](QList<TranscriptLine> found) {
            lines->append(found);
            system();
        },
        heardIn(0));
}

void MeetingTranscriber::transcribeFile(const QString& path, const QString& speaker, bool useWhisper,
                                        const Engines& engines, QObject* context, Answer done,
                                        std::function<void(double)> heard) {
    if (!useWhisper) {
        recognizeFile(path, speaker, engines, context, std::move(done), std::move(heard));
        return;
    }
    // Whisper is not given `heard`, so progress is reported only for files the recogniser handles.
    engines.local.transcribe(path, context, [=](std::optional<QString> text) {
        // No text and empty text are treated alike: both send the file to the recogniser.
        if (text && !text->isEmpty()) {
            appLog(QStringLiteral("Transcriber[") + speaker + QStringLiteral("]: whisper ") +
                   QString::number(TextBreaks::graphemeCount(*text)) + QStringLiteral(" chars"));
            done(linesFromText(*text, speaker));
            return;
        }
        // The system recogniser stands in for this file.
        recognizeFile(path, speaker, engines, context, done, heard);
    });
}

void MeetingTranscriber::recognizeFile(const QString& path, const QString& speaker, const Engines& engines,
                                       QObject* context, Answer done, std::function<void(double)> heard) {
    // Read for the log lines only; it does not decide whether recognition goes ahead.
    const int status = engines.system.authorizationStatus();
    const QPointer<QObject> guard(context);
    SpeechRecognition& system = engines.system;
    const std::chrono::milliseconds timeout = engines.timeout;
    const std::shared_ptr<const std::atomic<bool>> cancelled = engines.cancelled;
    system.makeRecognizer(
        QStringLiteral("en-US"), [=](std::shared_ptr<SpeechRecognition::Recognizer> recognizer) {
            // The watchdog is a child of the context, and Qt wants a child created on its parent's
            // thread, so the rest goes through the context first.
            ModelWorker::answer(guard, [=] {
                const QString head = QStringLiteral("Transcriber[") + speaker + QStringLiteral("]");
                if (!recognizer) {
                    appLog(head + QStringLiteral(": no recognizer (auth=") + QString::number(status) +
                               QStringLiteral(")"),
                           QStringLiteral("ERROR"));
                    // No recogniser is answered with an empty list, not a failure, so the other
                    // file's lines still reach the caller.
                    done({});
                    return;
                }
                appLog(head + QStringLiteral(": available=") + flag(recognizer->isAvailable()) +
                       QStringLiteral(" onDevice=") + flag(recognizer->supportsOnDeviceRecognition()) +
                       QStringLiteral(" auth=") + QString::number(status));
                if (!recognizer->isAvailable()) {
                    done({});
                    return;
                }
                // Context and answer are set before recognition starts, because the callback may
                // need them at once. It does not use `task`, which is assigned only when
                // recognize() returns.
                auto run = std::make_shared<RecognitionRun>();
                run->context = guard;
                run->done = done;
                // Partial reports keep what was found should the recogniser stall later.
                const SpeechRecognition::Request request{path, recognizer->supportsOnDeviceRecognition(),
                                                         true, true};
                run->task = recognizer->recognize(
                    request, [run, head, speaker](const std::optional<SpeechRecognition::Result>& result,
                                                  const std::optional<QString>& error) {
                        if (result && result->isFinal) {
                            // Claimed before logging, so a final result that comes after a timeout
                            // or cancel leaves no trace.
                            if (!run->box.claim())
                                return;
                            const SpeechRecognition::Transcription& best = result->bestTranscription;
                            appLog(head + QStringLiteral(": ") + QString::number(best.segments.size()) +
                                   QStringLiteral(" segments, ") +
                                   QString::number(TextBreaks::graphemeCount(best.formattedString)) +
                                   QStringLiteral(" chars"));
                            run->resume(linesFromTranscription(best, speaker));
                        } else if (result) {
                            // Needs no claim, since it stores the report and answers nobody.
                            run->keepPartial(result->bestTranscription);
                        } else if (error) {
                            if (!run->box.claim())
                                return;
                            appLog(head + QStringLiteral(" error: ") + *error, QStringLiteral("ERROR"));
                            // An error keeps the text reported before it; with no partial report
                            // the list is empty.
                            run->resume(run->partialLines(speaker));
                        }
                    });
                // The run may already have been answered by now; the first look then just removes
                // the timer.
                watch(run, head, speaker, timeout, heard, cancelled);
            });
        });
}

// Any status other than authorized is reported as false, so the caller cannot tell a refusal from
// an undecided state.
void MeetingTranscriber::authorize(SpeechRecognition& system, QObject* context,
                                   std::function<void(bool)> done) {
    const QPointer<QObject> guard(context);
    system.requestAuthorization([guard, done = std::move(done)](int status) {
        ModelWorker::answer(guard, [done, status] { done(status == SpeechRecognition::kAuthorized); });
    });
}

// Joins segments with spaces until one ends a sentence, and gives the line the time of its first
// segment. "We" at 1.0, "agree." at 1.4 and "Next" at 3.0 become "We agree." at 1.0 and "Next" at
// 3.0.
QList<TranscriptLine>
MeetingTranscriber::linesFromTranscription(const SpeechRecognition::Transcription& transcription,
                                           const QString& speaker) {
    QList<TranscriptLine> lines;
    QString text;
    double start = 0;
    const qsizetype count = transcription.segments.size();
    for (qsizetype i = 0; i < count; ++i) {
        const SpeechRecognition::Segment& segment = transcription.segments[i];
        // Empty text marks the start of a line, so an empty segment there does not fix the start
        // time; the next one sets it again.
        if (text.isEmpty()) {
            start = segment.timestamp;
            text = segment.substring;
        } else {
            text += QLatin1Char(' ') + segment.substring;
        }
        // The last segment closes its line even without punctuation, or the trailing words would
        // be lost.
        if (!endsSentence(segment.substring) && i + 1 < count)
            continue;
        const QString trimmed = trimmedSpacesAndTabs(text);
        if (!trimmed.isEmpty())
            lines.append({QUuid::createUuid(), speaker, trimmed, start});
        text.clear();
    }
    // When the segments give no line, the full text is kept as a single line at 0. Only a
    // transcription without any text gives an empty list.
    if (lines.isEmpty() && !transcription.formattedString.isEmpty())
        lines.append({QUuid::createUuid(), speaker, transcription.formattedString, 0});
    return lines;
}

QList<TranscriptLine> MeetingTranscriber::linesFromText(const QString& text, const QString& speaker) {
    QList<TranscriptLine> lines;
    for (const QString& sentence : TextBreaks::sentences(text)) {
        const QString trimmed = sentence.trimmed();
        // Plain text has no times, so the start is the line's number: three sentences get 0, 1 and
        // 2. That keeps them in order when sorted, but they are not seconds. Blank sentences use
        // up no number.
        if (!trimmed.isEmpty())
            lines.append({QUuid::createUuid(), speaker, trimmed, double(lines.size())});
    }
    // The result thus holds at least one line, with the text untrimmed if no sentence was found in
    // it.
    if (lines.isEmpty())
        lines.append({QUuid::createUuid(), speaker, text, 0});
    return lines;
}
