#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A weight matrix of `rows` outputs by `columns` inputs stored as groups of 4- or 8-bit codes:
// each uint32 word holds 32/bits codes, lowest bits first, and each run of `groupSize` codes of a
// row has a bf16 scale and bias, so w = scale·q + bias.
struct QuantizedMatrix {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    int bits = 0;
    int groupSize = 0;
    const std::uint32_t* words = nullptr;  // rows × columns·bits/32
    const std::uint16_t* scales = nullptr; // rows × columns/groupSize, bf16
    const std::uint16_t* biases = nullptr; // rows × columns/groupSize, bf16

    std::int64_t wordsPerRow() const { return columns * bits / 32; }
    std::int64_t groupsPerRow() const { return columns / groupSize; }

    // The bit width follows from the shapes: words [rows, w] and scales [rows, g] hold g·groupSize
    // columns in w words. Nothing, with `error` set, unless that gives 4 or 8 bits and the shapes agree.
    static std::optional<QuantizedMatrix> fromShapes(std::int64_t rows, std::int64_t wordColumns,
                                                     std::int64_t scaleRows, std::int64_t scaleColumns,
                                                     int groupSize, std::string* error);
};

inline float bf16ToFloat(std::uint16_t value) {
    const std::uint32_t bits = std::uint32_t(value) << 16;
    float result;
    __builtin_memcpy(&result, &bits, sizeof result);
    return result;
}
