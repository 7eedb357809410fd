/*
 * Forwards each picture to the module's engine, or answers none when there is no engine.
 */
#include "platform/recognition/LoadedCodeReader.h"

LoadedCodeReader::LoadedCodeReader(QString modulePath)
    : m_engine(std::move(modulePath), "quinbleCreateCodeReader") {}

std::optional<QString> LoadedCodeReader::read(const QImage& picture) {
    CodeReader* engine = m_engine.get();
    return engine ? engine->read(picture) : std::nullopt;
}
