#pragma once

#include "platform/recognition/CodeReader.h"

// Finds the code the test set in every picture; counts the reads.
class FakeCodeReader : public CodeReader {
public:
    std::optional<QString> read(const QImage&) override {
        ++reads;
        return code;
    }

    std::optional<QString> code;
    int reads = 0;
};
