#pragma once

#include "platform/models/ChatRuntime.h"

// Until this system has a chat-model runtime: it fetches through the downloader like a real one, so
// a hub failure reads as such, and then fails for want of an engine.
class UnavailableChatRuntime : public ChatRuntime {
public:
    ModelResult<bool> download(const ChatRuntimeTypes::ModelConfiguration& configuration,
                               ModelDownloader& downloader,
                               const ChatRuntimeTypes::Progress& progress) override {
        const ModelResult<QString> folder =
            downloader.download(configuration.repository, configuration.revision, {}, false, progress);
        return ModelResult<bool>::failure(folder ? localModelsUnavailable() : folder.error);
    }
    ModelResult<std::shared_ptr<ChatContainer>>
    load(const ChatRuntimeTypes::ModelConfiguration& configuration, ModelDownloader& downloader,
         ModelTokenizerLoader&, const ChatRuntimeTypes::Progress& progress) override {
        const ModelResult<QString> folder =
            downloader.download(configuration.repository, configuration.revision, {}, false, progress);
        return ModelResult<std::shared_ptr<ChatContainer>>::failure(folder ? localModelsUnavailable()
                                                                           : folder.error);
    }
    void setCacheLimit(qint64) override {}
    void clearCache() override {}
};
