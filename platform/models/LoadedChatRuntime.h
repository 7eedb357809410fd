#pragma once

#include "platform/models/ChatRuntime.h"
#include "platform/modules/EngineModule.h"

// The chat runtime, loaded from the models module on the first download or load: the model code stays
// out of start-up. Without the module every download and load fails before the hub is asked for
// gigabytes that could not run.
class LoadedChatRuntime : public ChatRuntime {
public:
    explicit LoadedChatRuntime(QString modulePath = engineModulePath(QStringLiteral("quinble-models")));

    ModelResult<bool> download(const ChatRuntimeTypes::ModelConfiguration& configuration,
                               ModelDownloader& downloader,
                               const ChatRuntimeTypes::Progress& progress) override;
    ModelResult<std::shared_ptr<ChatContainer>>
    load(const ChatRuntimeTypes::ModelConfiguration& configuration, ModelDownloader& downloader,
         ModelTokenizerLoader& tokenizers, const ChatRuntimeTypes::Progress& progress) override;
    void setCacheLimit(qint64 bytes) override;
    // Every recording ends with a clear: before the module was loaded there is nothing to clear.
    void clearCache() override;

private:
    ModuleEngine<ChatRuntime> m_engine;
};
