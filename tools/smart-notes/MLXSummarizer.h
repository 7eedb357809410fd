#pragma once

#include "platform/models/ChatRuntime.h"
#include "tools/smart-notes/ModelStatus.h"
#include "tools/smart-notes/ModelWorker.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ModelHub;
class TokenizerFiles;

// Holds the local chat model that summarises meetings: fetches it into the hub cache, loads it only
// to summarise, answers one prompt at a time and drops it again. Its steps run one at a time on its
// own worker, and downloads from the page on a second one, so that an unload never waits for a
// download; answers come back on the thread of the context given.
class MLXSummarizer {
public:
    using Status = ModelStatus;
    using Progress = std::function<void(double)>;
    enum class Variant { e2b, e4b };

    static QString rawValue(Variant variant);
    // The hub repository, always at revision "main".
    static QString repository(Variant variant);

    MLXSummarizer(ChatRuntime& runtime, ModelHub& hub, TokenizerFiles& tokenizers);

    // Readable from any thread.
    Status status() const;

    // Fetches the variant's files; true when they are on disk or the variant is in memory.
    void cache(Variant variant, Progress progress, QObject* context, std::function<void(bool)> done);
    // True when the variant is in memory at the end. Never waits for a download under way: then it
    // answers false at once and leaves the status to the download.
    void load(Variant variant, QObject* context, std::function<void(bool)> done);
    // One reply; nothing without a model in memory or when generation failed.
    void generate(const QString& prompt, const QString& instructions, QObject* context,
                  std::function<void(std::optional<QString>)> done);
    void unload(QObject* context, std::function<void()> done);

    // The buffer-cache limit set at every load.
    static constexpr qint64 kCacheLimit = 64 * 1024 * 1024;
    static ChatRuntimeTypes::GenerationParameters generationParameters();

private:
    bool cacheNow(Variant variant, const Progress& progress);
    bool loadNow(Variant variant);
    std::optional<QString> generateNow(const QString& prompt, const QString& instructions);
    void unloadNow();
    bool holds(Variant variant) const;
    void setStatus(const Status& status);

    ChatRuntime& m_runtime;
    ModelHub& m_hub;
    TokenizerFiles& m_tokenizers;
    mutable std::mutex m_mutex;
    Status m_status;
    std::shared_ptr<ChatContainer> m_container;
    std::optional<Variant> m_loadedVariant;
    std::mutex m_fetching; // one download at a time: a load does not wait for the page's
    ModelWorker m_worker;  // last: they wait for the steps before the rest goes
    ModelWorker m_downloads;
};
