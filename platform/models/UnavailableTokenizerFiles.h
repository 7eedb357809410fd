#pragma once

#include "platform/models/HubTokenizer.h"

// Until this system has a tokenizer loader.
class UnavailableTokenizerFiles : public TokenizerFiles {
public:
    ModelResult<std::shared_ptr<HubTokenizer>> load(const QString&, bool) override {
        return ModelResult<std::shared_ptr<HubTokenizer>>::failure(localModelsUnavailable());
    }
};
