/*
 * Derives a quantised matrix's column count and bit width from tensor shapes alone, refusing the
 * first shape that does not fit. The result carries dimensions only: its three data pointers stay
 * null until the caller sets them.
 */
#include "ml/kernels/QuantizedMatrix.h"

std::optional<QuantizedMatrix> QuantizedMatrix::fromShapes(std::int64_t rows, std::int64_t wordColumns,
                                                           std::int64_t scaleRows, std::int64_t scaleColumns,
                                                           int groupSize, std::string* error) {
    if (rows <= 0 || wordColumns <= 0 || scaleColumns <= 0 || scaleRows != rows) {
        *error = "quantised weight and scales disagree in shape";
        return std::nullopt;
    }
    if (groupSize != 32 && groupSize != 64 && groupSize != 128) {
        *error = "unsupported quantisation group size " + std::to_string(groupSize);
        return std::nullopt;
    }
    // Bounded by the safetensors byte checks already; kept small enough that products cannot overflow.
    if (scaleColumns > (std::int64_t(1) << 24) || wordColumns > (std::int64_t(1) << 24)) {
        *error = "quantised weight too wide";
        return std::nullopt;
    }
    // With both factors bounded above, this is at most 2^24 · 128 = 2^31, well inside 64 bits; it
    // is also positive, so the divisions below are defined.
    const std::int64_t columns = scaleColumns * groupSize;
    // 512 words for 4096 columns give 16384 / 4096 = 4 bits. The remainder is tested too because
    // 576 words would give 4.5, which integer division cuts to 4.
    if (wordColumns * 32 % columns != 0 ||
        (wordColumns * 32 / columns != 4 && wordColumns * 32 / columns != 8)) {
        *error = "quantised weight of " + std::to_string(wordColumns) + " words for " +
                 std::to_string(columns) + " columns is neither 4 nor 8 bits";
        return std::nullopt;
    }
    QuantizedMatrix matrix;
    matrix.rows = rows;
    matrix.columns = columns;
    matrix.bits = int(wordColumns * 32 / columns);
    matrix.groupSize = groupSize;
    return matrix;
}
