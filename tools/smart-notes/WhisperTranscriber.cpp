/*
 * Runs the speech model's slow steps off the caller's thread and publishes their status. Each
 * public request queues a step, its ...Now() method does the work on the worker, and
 * ModelWorker::answer() delivers the result for the context. m_pipe is changed only by loadNow()
 * and unloadNow(), both on m_worker, while prepareNow() runs on m_downloads. m_mutex guards m_pipe
 * and m_status and is held briefly; m_fetching is held for a whole download. Where both are held,
 * m_fetching is taken first.
 */
#include "tools/smart-notes/WhisperTranscriber.h"

#include "core/FileLog.h"

WhisperTranscriber::WhisperTranscriber(SpeechModelEngine& engine)
    : m_engine(engine) {}

WhisperTranscriber::Status WhisperTranscriber::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void WhisperTranscriber::setStatus(const Status& status) {
    std::lock_guard lock(m_mutex);
    m_status = status;
}

bool WhisperTranscriber::hasRecognizer() const {
    std::lock_guard lock(m_mutex);
    return m_pipe != nullptr;
}

void WhisperTranscriber::prepare(Progress progress, QObject* context, std::function<void(bool)> done) {
    // The context is kept as a QPointer because it may be destroyed while the step waits or runs.
    m_downloads.run(
        [this, progress = std::move(progress), context = QPointer<QObject>(context), done = std::move(done)] {
            const bool ok = prepareNow(progress);
            ModelWorker::answer(context, [done, ok] { done(ok); });
        });
}

void WhisperTranscriber::load(Progress progress, QObject* context, std::function<void(bool)> done) {
    m_worker.run(
        [this, progress = std::move(progress), context = QPointer<QObject>(context), done = std::move(done)] {
            const bool ok = loadNow(progress);
            ModelWorker::answer(context, [done, ok] { done(ok); });
        });
}

void WhisperTranscriber::transcribe(const QString& audioPath, QObject* context,
                                    std::function<void(std::optional<QString>)> done) {
    m_worker.run([this, audioPath, context = QPointer<QObject>(context), done = std::move(done)] {
        const std::optional<QString> text = transcribeNow(audioPath);
        ModelWorker::answer(context, [done, text] { done(text); });
    });
}

void WhisperTranscriber::unload(QObject* context, std::function<void()> done) {
    m_worker.run([this, context = QPointer<QObject>(context), done = std::move(done)] {
        unloadNow();
        ModelWorker::answer(context, done);
    });
}

ModelResult<QString> WhisperTranscriber::download(const Progress& progress) {
    // Shared with the callback, so the gate still exists if the engine reports after download()
    // has returned.
    auto gate = std::make_shared<ReportGate>();
    const ModelResult<QString> folder = m_engine.download([this, gate, progress](double fraction) {
        // progress is called before m_mutex is taken, so it may call status() without a deadlock.
        gate->pass([&] {
            if (progress)
                progress(fraction);
            std::lock_guard lock(m_mutex);
            if (!m_pipe)
                m_status = Status::downloading(fraction);
        });
    });
    gate->close();
    return folder;
}

bool WhisperTranscriber::prepareNow(const Progress& progress) {
    if (hasRecognizer()) {
        setStatus(Status::ready());
        return true;
    }
    setStatus(Status::downloading(0));
    // May wait here for a load's download; only the downloads worker is held up by that.
    std::unique_lock fetching(m_fetching);
    const ModelResult<QString> folder = download(progress);
    if (!folder)
        appLog(m_engine.name() + QStringLiteral(" download failed: ") + folder.error,
               QStringLiteral("ERROR"));
    // A load that ran meanwhile keeps its own status.
    std::lock_guard lock(m_mutex);
    if (!m_pipe)
        m_status = folder ? Status::cached() : Status::failed(folder.error);
    return bool(folder);
}

bool WhisperTranscriber::loadNow(const Progress& progress) {
    // A second load costs nothing and leaves the status as it is.
    if (hasRecognizer())
        return true;
    // A meeting is not held up by a download from the page: it is processed without the model, and
    // the download goes on with its own status.
    std::unique_lock fetching(m_fetching, std::try_to_lock);
    if (!fetching.owns_lock()) {
        appLog(m_engine.name() + QStringLiteral(" not loaded: its download is still under way"));
        return false;
    }
    setStatus(Status::downloading(0));
    const ModelResult<QString> folder = download(progress);
    // Released before the build, so that a waiting prepareNow() can go on.
    fetching.unlock();
    if (!folder) {
        setStatus(Status::failed(folder.error));
        appLog(m_engine.name() + QStringLiteral(" load failed: ") + folder.error, QStringLiteral("ERROR"));
        return false;
    }
    setStatus(Status::loading());
    // Built without holding m_mutex, or status() would block for the whole build.
    ModelResult<std::shared_ptr<SpeechModelEngine::Recognizer>> built = m_engine.build(*folder.value);
    if (!built) {
        setStatus(Status::failed(built.error));
        appLog(m_engine.name() + QStringLiteral(" load failed: ") + built.error, QStringLiteral("ERROR"));
        return false;
    }
    {
        // Both change under one lock, so status() cannot say ready before the recogniser is in
        // place.
        std::lock_guard lock(m_mutex);
        m_pipe = std::move(*built.value);
        m_status = Status::ready();
    }
    appLog(m_engine.name() + QStringLiteral(" ready (base)"));
    return true;
}

std::optional<QString> WhisperTranscriber::transcribeNow(const QString& audioPath) {
    std::shared_ptr<SpeechModelEngine::Recognizer> pipe;
    {
        // The copy keeps the recogniser alive and lets the transcription run without the lock.
        std::lock_guard lock(m_mutex);
        pipe = m_pipe;
    }
    if (!pipe)
        return std::nullopt;
    const ModelResult<QStringList> results = pipe->transcribe(audioPath);
    if (!results) {
        appLog(m_engine.name() + QStringLiteral(" transcribe failed: ") + results.error,
               QStringLiteral("ERROR"));
        return std::nullopt;
    }
    // " Hello" and "there " become "Hello there". No pieces at all give an empty text, which
    // callers can tell from the nullopt of a failure.
    return results.value->join(QLatin1Char(' ')).trimmed();
}

void WhisperTranscriber::unloadNow() {
    {
        std::lock_guard lock(m_mutex);
        // With nothing loaded the status stays, so a download under way or an earlier failure
        // remains visible.
        if (!m_pipe)
            return;
        m_pipe.reset();
        m_status = Status::cached();
    }
    appLog(m_engine.name() + QStringLiteral(" unloaded"));
}
