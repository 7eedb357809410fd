#pragma once

#include "platform/models/ChatRuntime.h"

// Until the chat engine is loaded as a module: every download and load fails at once, before the
// hub is asked for gigabytes that could not run.
class UnavailableChatRuntime : public ChatRuntime {
public:
    ModelResult<bool> download(const ChatRuntimeTypes::ModelConfiguration&, ModelDownloader&,
                               const ChatRuntimeTypes::Progress&) override {
        return ModelResult<bool>::failure(localModelsUnavailable());
    }
    ModelResult<std::shared_ptr<ChatContainer>> load(const ChatRuntimeTypes::ModelConfiguration&,
                                                     ModelDownloader&, ModelTokenizerLoader&,
                                                     const ChatRuntimeTypes::Progress&) override {
        return ModelResult<std::shared_ptr<ChatContainer>>::failure(localModelsUnavailable());
    }
    void setCacheLimit(qint64) override {}
    void clearCache() override {}
};
