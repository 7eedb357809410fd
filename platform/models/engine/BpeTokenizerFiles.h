#pragma once

#include "platform/models/HubTokenizer.h"
#include "platform/modules/EngineLog.h"

// The tokenizer loader over our byte-pair reader: tokenizer.json, the special tokens of
// tokenizer_config.json, and whether the folder ships a chat template.
class BpeTokenizerFiles : public TokenizerFiles {
public:
    // Our reader has no generic fallback: it refuses a model or step it does not know, so a strict
    // and a lenient load read alike.
    ModelResult<std::shared_ptr<HubTokenizer>> load(const QString& modelFolder, bool strict) override;

private:
    ModelResult<std::shared_ptr<HubTokenizer>> read(const QString& modelFolder);
};

// The models module's factory for the tokenizer loader.
extern "C" TokenizerFiles* quinbleCreateTokenizerFiles(EngineLog log);
