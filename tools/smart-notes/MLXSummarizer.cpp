/*
 * Turns requests for a local chat model into steps on two workers and posts each result back
 * through ModelWorker::answer. Fetches asked for by cache run on one worker; load, generate and
 * unload queue on the other, so a reply is never cut off by an unload asked for after it. Two
 * locks are shared: m_mutex guards the status, the container and its variant and is held briefly,
 * while m_fetching is held for a whole download or load. Where both are needed, m_fetching is
 * taken first. A prompt gets a reply only after a load has succeeded.
 */
#include "tools/smart-notes/MLXSummarizer.h"

#include "core/FileLog.h"
#include "tools/smart-notes/HubBridge.h"
#include "tools/smart-notes/TransformersLoader.h"

namespace {

ChatRuntimeTypes::ModelConfiguration configuration(MLXSummarizer::Variant variant) {
    ChatRuntimeTypes::ModelConfiguration c;
    c.repository = MLXSummarizer::repository(variant);
    return c;
}

} // namespace

// Every variant other than e2b falls to the second name, so a third one needs its own case here.
QString MLXSummarizer::rawValue(Variant variant) {
    return variant == Variant::e2b ? QStringLiteral("e2b") : QStringLiteral("e4b");
}

// For e2b this gives mlx-community/gemma-4-e2b-it-4bit: one slash between two parts, the only form
// HubBridge lets through.
QString MLXSummarizer::repository(Variant variant) {
    return QStringLiteral("mlx-community/gemma-4-") + rawValue(variant) + QStringLiteral("-it-4bit");
}

ChatRuntimeTypes::GenerationParameters MLXSummarizer::generationParameters() {
    return {}; // temperature 0.3, no cuts, no penalties, no token or cache limit, 512-token prefill
}

MLXSummarizer::MLXSummarizer(ChatRuntime& runtime, ModelHub& hub, TokenizerFiles& tokenizers)
    : m_runtime(runtime)
    , m_hub(hub)
    , m_tokenizers(tokenizers) {}

MLXSummarizer::Status MLXSummarizer::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void MLXSummarizer::setStatus(const Status& status) {
    std::lock_guard lock(m_mutex);
    m_status = status;
}

// An empty m_loadedVariant compares unequal to any variant, so this is false after an unload.
bool MLXSummarizer::holds(Variant variant) const {
    std::lock_guard lock(m_mutex);
    return m_container && m_loadedVariant == variant;
}

// Unlike done, progress does not pass through ModelWorker::answer: it is called directly from the
// runtime's report, so it must not count on the context's thread.
void MLXSummarizer::cache(Variant variant, Progress progress, QObject* context,
                          std::function<void(bool)> done) {
    m_downloads.run([this, variant, progress = std::move(progress), context = QPointer<QObject>(context),
                     done = std::move(done)] {
        const bool ok = cacheNow(variant, progress);
        ModelWorker::answer(context, [done, ok] { done(ok); });
    });
}

void MLXSummarizer::load(Variant variant, QObject* context, std::function<void(bool)> done) {
    m_worker.run([this, variant, context = QPointer<QObject>(context), done = std::move(done)] {
        const bool ok = loadNow(variant);
        ModelWorker::answer(context, [done, ok] { done(ok); });
    });
}

void MLXSummarizer::generate(const QString& prompt, const QString& instructions, QObject* context,
                             std::function<void(std::optional<QString>)> done) {
    m_worker.run([this, prompt, instructions, context = QPointer<QObject>(context), done = std::move(done)] {
        const std::optional<QString> reply = generateNow(prompt, instructions);
        ModelWorker::answer(context, [done, reply] { done(reply); });
    });
}

void MLXSummarizer::unload(QObject* context, std::function<void()> done) {
    m_worker.run([this, context = QPointer<QObject>(context), done = std::move(done)] {
        unloadNow();
        ModelWorker::answer(context, done);
    });
}

bool MLXSummarizer::cacheNow(Variant variant, const Progress& progress) {
    if (holds(variant)) {
        setStatus(Status::ready());
        return true;
    }
    setStatus(Status::downloading(0));
    // Waits its turn, where loadNow only tries the lock: a fetch may be held up by a load, but not
    // the reverse.
    std::lock_guard fetching(m_fetching);
    HubBridge downloader(m_hub);
    auto gate = std::make_shared<ReportGate>();
    const ModelResult<bool> fetched =
        m_runtime.download(configuration(variant), downloader, [this, gate, progress](double fraction) {
            gate->pass([&] {
                // Called before m_mutex is taken: a callback that asks for status() would
                // otherwise lock the same mutex twice.
                if (progress)
                    progress(fraction);
                std::lock_guard lock(m_mutex);
                if (!m_container)
                    m_status = Status::downloading(fraction);
            });
        });
    gate->close();
    // Still under the fetch lock, so no load sets its status in between.
    if (!fetched) {
        setStatus(Status::failed(fetched.error));
        appLog(QStringLiteral("Gemma cache failed: ") + fetched.error, QStringLiteral("ERROR"));
        return false;
    }
    setStatus(Status::cached());
    return true;
}

bool MLXSummarizer::loadNow(Variant variant) {
    if (holds(variant))
        return true;
    // A summary is not held up by a download from the page: it is made without the model, and the
    // download goes on with its own status.
    std::unique_lock fetching(m_fetching, std::try_to_lock);
    if (!fetching.owns_lock()) {
        appLog(QStringLiteral("Gemma not loaded: a download is still under way"));
        return false;
    }
    {
        // The old model is let go before the new one is loaded, so the two need not fit in memory
        // together. After a failed load there is therefore no model at all.
        std::lock_guard lock(m_mutex);
        m_container.reset();
        m_loadedVariant.reset();
    }
    m_runtime.setCacheLimit(kCacheLimit);
    setStatus(Status::downloading(0));
    HubBridge downloader(m_hub);
    TransformersLoader tokenizers(m_tokenizers);
    // The fractions are dropped here, so the status stays at 0 until the load ends in ready or
    // failed.
    ModelResult<std::shared_ptr<ChatContainer>> loaded =
        m_runtime.load(configuration(variant), downloader, tokenizers, [](double) {});
    fetching.unlock();
    if (!loaded) {
        setStatus(Status::failed(loaded.error));
        appLog(QStringLiteral("Gemma load failed: ") + loaded.error, QStringLiteral("ERROR"));
        return false;
    }
    {
        // Model, variant and status change under one lock, so no reader sees ready without the
        // model. The status is written directly because setStatus would lock m_mutex again.
        std::lock_guard lock(m_mutex);
        m_container = std::move(*loaded.value);
        m_loadedVariant = variant;
        m_status = Status::ready();
    }
    appLog(QStringLiteral("Gemma ready (") + repository(variant) + QStringLiteral(")"));
    return true;
}

std::optional<QString> MLXSummarizer::generateNow(const QString& prompt, const QString& instructions) {
    std::shared_ptr<ChatContainer> container;
    {
        std::lock_guard lock(m_mutex);
        // The copy keeps the model alive while it answers outside the lock, so status() is not
        // blocked for the length of a reply.
        container = m_container;
    }
    if (!container)
        return std::nullopt;
    const ModelResult<QString> reply = container->respond(instructions, generationParameters(), prompt);
    if (!reply) {
        appLog(QStringLiteral("Gemma generate failed: ") + reply.error, QStringLiteral("ERROR"));
        return std::nullopt;
    }
    return *reply.value;
}

void MLXSummarizer::unloadNow() {
    bool hadModel = false;
    {
        std::lock_guard lock(m_mutex);
        hadModel = m_container != nullptr;
        m_container.reset();
        m_loadedVariant.reset();
    }
    m_runtime.clearCache();
    // With no model to drop, the status is left as it was: a failure or a download under way stays
    // visible.
    if (!hadModel)
        return;
    setStatus(Status::cached());
    appLog(QStringLiteral("Gemma unloaded and cache cleared"));
}
