#pragma once

#include "platform/modules/EngineModule.h"
#include "platform/recognition/CodeReader.h"

// The code reader, loaded from the capture module on the first picture. Without the module no
// picture holds a code.
class LoadedCodeReader : public CodeReader {
public:
    explicit LoadedCodeReader(QString modulePath = engineModulePath(QStringLiteral("quinble-capture")));

    std::optional<QString> read(const QImage& picture) override;

private:
    ModuleEngine<CodeReader> m_engine;
};
