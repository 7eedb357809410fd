#pragma once

#include "platform/recognition/CodeReader.h"

// ZXing on the picture's luminance, every format it reads.
class ZXingCodeReader : public CodeReader {
public:
    std::optional<QString> read(const QImage& picture) override;
};
