#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The shapes of a speech model, read from its config.json with every size bounded.
struct WhisperConfig {
    std::int64_t vocabSize = 0;
    std::int64_t melBins = 0;
    std::int64_t modelWidth = 0;
    std::int64_t encoderLayers = 0;
    std::int64_t encoderHeads = 0;
    std::int64_t encoderFfn = 0;
    std::int64_t decoderLayers = 0;
    std::int64_t decoderHeads = 0;
    std::int64_t decoderFfn = 0;
    std::int64_t sourcePositions = 0;
    std::int64_t targetPositions = 0;
    std::int64_t decoderStartToken = 0;
    std::int64_t eosToken = 0;
    bool scaleEmbedding = false;

    // Nothing, with `error` set, when a field is missing, out of bounds or names a feature the engine
    // lacks.
    static std::optional<WhisperConfig> read(const std::string& path, std::string* error);
};
