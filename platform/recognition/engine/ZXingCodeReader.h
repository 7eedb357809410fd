#pragma once

#include "platform/modules/EngineLog.h"
#include "platform/recognition/CodeReader.h"

// ZXing on the picture's luminance, every format it reads.
class ZXingCodeReader : public CodeReader {
public:
    std::optional<QString> read(const QImage& picture) override;
};

// The capture module's factory; the reader has nothing to log.
extern "C" CodeReader* quinbleCreateCodeReader(EngineLog log);
