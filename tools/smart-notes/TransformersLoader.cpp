/*
 * Loads a folder's tokenizer through the TokenizerFiles it was given and returns it behind a
 * TokenizerBridge, or passes the error on unchanged.
 */
#include "tools/smart-notes/TransformersLoader.h"

#include "platform/models/HubTokenizer.h"
#include "tools/smart-notes/TokenizerBridge.h"

ModelResult<std::shared_ptr<ModelTokenizer>> TransformersLoader::load(const QString& modelFolder) {
    ModelResult<std::shared_ptr<HubTokenizer>> upstream = m_files.load(modelFolder, true);
    if (!upstream)
        return ModelResult<std::shared_ptr<ModelTokenizer>>::failure(upstream.error);
    return ModelResult<std::shared_ptr<ModelTokenizer>>::success(
        std::make_shared<TokenizerBridge>(std::move(*upstream.value)));
}
