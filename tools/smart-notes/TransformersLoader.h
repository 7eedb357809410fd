#pragma once

#include "platform/models/ChatRuntime.h"

class TokenizerFiles;

// The runtime's tokenizer loader: reads a model folder's tokenizer strictly (an unknown tokenizer
// class is an error, not a generic fallback) and wraps it for the runtime.
class TransformersLoader : public ModelTokenizerLoader {
public:
    explicit TransformersLoader(TokenizerFiles& files)
        : m_files(files) {}

    ModelResult<std::shared_ptr<ModelTokenizer>> load(const QString& modelFolder) override;

private:
    TokenizerFiles& m_files;
};
