/*
 * Forwards chat runtime calls to an engine that the models module creates through the named
 * factory function. Download and load ask for the engine with get() and turn a null into the
 * shared "not available" failure, so callers need no separate check for the module.
 */
#include "platform/models/LoadedChatRuntime.h"

LoadedChatRuntime::LoadedChatRuntime(QString modulePath)
    : m_engine(std::move(modulePath), "quinbleCreateChatRuntime") {}

ModelResult<bool> LoadedChatRuntime::download(const ChatRuntimeTypes::ModelConfiguration& configuration,
                                              ModelDownloader& downloader,
                                              const ChatRuntimeTypes::Progress& progress) {
    if (ChatRuntime* engine = m_engine.get())
        return engine->download(configuration, downloader, progress);
    return ModelResult<bool>::failure(localModelsUnavailable());
}

ModelResult<std::shared_ptr<ChatContainer>>
LoadedChatRuntime::load(const ChatRuntimeTypes::ModelConfiguration& configuration,
                        ModelDownloader& downloader, ModelTokenizerLoader& tokenizers,
                        const ChatRuntimeTypes::Progress& progress) {
    if (ChatRuntime* engine = m_engine.get())
        return engine->load(configuration, downloader, tokenizers, progress);
    return ModelResult<std::shared_ptr<ChatContainer>>::failure(localModelsUnavailable());
}

// Asks with get() as well, so setting a limit can be what loads the module. Without an engine the
// limit is dropped and not kept for later.
void LoadedChatRuntime::setCacheLimit(qint64 bytes) {
    if (ChatRuntime* engine = m_engine.get())
        engine->setCacheLimit(bytes);
}

void LoadedChatRuntime::clearCache() {
    // made() instead of get(), so that a clear does not load the module.
    if (ChatRuntime* engine = m_engine.made())
        engine->clearCache();
}
