#pragma once

#include "platform/models/HubTokenizer.h"
#include "platform/modules/EngineModule.h"

// The tokenizer loader, loaded from the models module on the first tokenizer read. Without the
// module no tokenizer can be read.
class LoadedTokenizerFiles : public TokenizerFiles {
public:
    explicit LoadedTokenizerFiles(QString modulePath = engineModulePath(QStringLiteral("quinble-models")));

    ModelResult<std::shared_ptr<HubTokenizer>> load(const QString& modelFolder, bool strict) override;

private:
    ModuleEngine<TokenizerFiles> m_engine;
};
