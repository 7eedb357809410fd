#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The shapes and features of a gemma4 chat model, read from its config.json (`text_config`) with
// every size bounded before anything is allocated by it. A feature the engine lacks fails the read
// with its name.
struct GemmaConfig {
    enum class LayerType { Sliding, Full };

    // Rotary position embedding of one layer type: the first `rotaryPairs` of the head's
    // headDim/2 pairs turn, pair i by position·theta^(−2i/headDim); the rest stay.
    struct Rope {
        double theta = 10000.0;
        std::int64_t rotaryPairs = 0;
    };

    std::int64_t vocabSize = 0;
    std::int64_t hiddenSize = 0;
    std::int64_t layers = 0;
    std::int64_t heads = 0;
    std::int64_t kvHeads = 0;
    std::int64_t fullKvHeads = 0;
    std::int64_t headDim = 0;
    std::int64_t fullHeadDim = 0;
    std::int64_t slidingWindow = 0;
    std::int64_t maxPositions = 0;
    // Per-layer input embeddings: 0 when the model has none.
    std::int64_t perLayerHidden = 0;
    std::int64_t perLayerVocabSize = 0;
    // The last this many layers read the keys and values of an earlier layer of their type.
    std::int64_t kvSharedLayers = 0;
    double rmsEpsilon = 1e-6;
    // 0: no cap.
    double finalSoftcap = 0.0;
    std::vector<LayerType> layerTypes;
    std::vector<std::int64_t> mlpWidths;
    Rope slidingRope;
    Rope fullRope;
    std::vector<std::int32_t> endIds;
    // Of the quantised weights; the bit width follows from each tensor's shapes.
    int groupSize = 64;

    // Nothing, with `error` set, when a field is missing, out of bounds or names a feature the
    // engine lacks.
    static std::optional<GemmaConfig> read(const std::string& path, std::string* error);

    bool sharesKv(std::int64_t layer) const { return layer >= layers - kvSharedLayers; }
    // The layer whose keys and values `layer` attends to: itself, or for a sharing layer the last
    // non-sharing layer of its type.
    std::int64_t kvSource(std::int64_t layer) const;
    std::int64_t headDimOf(std::int64_t layer) const;
    std::int64_t kvHeadsOf(std::int64_t layer) const;
    const Rope& ropeOf(std::int64_t layer) const;
};
