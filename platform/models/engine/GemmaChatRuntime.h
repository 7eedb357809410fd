#pragma once

#include "platform/models/ChatRuntime.h"
#include "platform/modules/EngineLog.h"

#include <cstdint>
#include <functional>

// The chat runtime on our own CPU engine for quantised gemma4 models: the repository's JSON,
// safetensors and template files through the downloader, the tokenizer through the loader, one
// reply per fresh conversation.
class GemmaChatRuntime : public ChatRuntime {
public:
    // The seed of each reply's sampling.
    using Seeds = std::function<std::uint64_t()>;

    explicit GemmaChatRuntime(Seeds seeds);
    // Seeds from the system's random source.
    GemmaChatRuntime();

    ModelResult<bool> download(const ChatRuntimeTypes::ModelConfiguration& configuration,
                               ModelDownloader& downloader,
                               const ChatRuntimeTypes::Progress& progress) override;
    ModelResult<std::shared_ptr<ChatContainer>>
    load(const ChatRuntimeTypes::ModelConfiguration& configuration, ModelDownloader& downloader,
         ModelTokenizerLoader& tokenizers, const ChatRuntimeTypes::Progress& progress) override;
    void setCacheLimit(qint64 bytes) override;
    void clearCache() override;

private:
    Seeds m_seeds;
};

// The models module's factory: the runtime seeded from the system's random source.
extern "C" ChatRuntime* quinbleCreateChatRuntime(EngineLog log);
