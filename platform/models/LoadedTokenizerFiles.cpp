/*
 * Forwards tokenizer reads to a loader made by the models module, passing the strict flag on
 * unchanged. A null engine gives a failed result, never a null tokenizer marked as success.
 */
#include "platform/models/LoadedTokenizerFiles.h"

LoadedTokenizerFiles::LoadedTokenizerFiles(QString modulePath)
    : m_engine(std::move(modulePath), "quinbleCreateTokenizerFiles") {}

ModelResult<std::shared_ptr<HubTokenizer>> LoadedTokenizerFiles::load(const QString& modelFolder,
                                                                      bool strict) {
    if (TokenizerFiles* engine = m_engine.get())
        return engine->load(modelFolder, strict);
    return ModelResult<std::shared_ptr<HubTokenizer>>::failure(localModelsUnavailable());
}
