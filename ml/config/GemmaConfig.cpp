/*
 * Reads a model configuration into one struct, then checks that its values fit together. A bad
 * field does not stop the reading: the failure is recorded in the JsonConfig it was read from, and
 * a bounded value takes its place so that the following reads can go on. Nested objects record
 * their errors separately, so these are passed up by hand or checked at the end of read(). The
 * per-layer queries index layerTypes and need a layer from 0 to layers - 1.
 */
#include "ml/config/GemmaConfig.h"

#include "ml/config/JsonConfig.h"

namespace {

constexpr std::int64_t kMaxVocabulary = 1 << 20;
constexpr std::int64_t kMaxWidth = 16384;
constexpr std::int64_t kMaxLayers = 256;
constexpr std::int64_t kMaxHeads = 256;
constexpr std::int64_t kMaxHeadDim = 1024;
constexpr std::int64_t kMaxMlp = 1 << 17;
constexpr std::int64_t kMaxPositions = 1 << 20;
constexpr std::int64_t kMaxPerLayerHidden = 4096;

// Features of the family this engine does not run, each failing the load by its own name.
void refuseFeatures(JsonConfig& text) {
    // An out-of-range num_experts fails inside integer() and returns 0 here, so the message is
    // then the one about its range.
    if (text.flag("enable_moe_block", false) || text.integer("num_experts", 0, kMaxLayers, 0) > 0)
        text.fail("mixture-of-experts layers are not supported");
    if (text.flag("attention_k_eq_v", false))
        text.fail("attention_k_eq_v (keys reused as values) is not supported");
    if (text.flag("attention_bias", false))
        text.fail("attention_bias is not supported");
    if (text.has("attn_logit_softcapping"))
        text.fail("attn_logit_softcapping is not supported");
    if (text.has("altup_num_inputs"))
        text.fail("altup (alternating updates) is not supported");
    if (text.has("laurel_rank"))
        text.fail("laurel (learned augmented residual) is not supported");
    // An absent list or one holding only zeros passes; an entry that is nonzero or not a number
    // fails.
    for (const nlohmann::json& value :
         text.json().value("activation_sparsity_pattern", nlohmann::json::array())) {
        if (!value.is_number() || value.get<double>() != 0.0)
            text.fail("activation_sparsity_pattern is not supported");
    }
    if (text.json().contains("tie_word_embeddings") && !text.flag("tie_word_embeddings", true))
        text.fail("untied output weights (tie_word_embeddings false) are not supported");
    const std::string activation = text.text("hidden_activation", "gelu_pytorch_tanh");
    if (activation != "gelu_pytorch_tanh")
        text.fail("the activation " + activation + " is not supported");
}

// A refused entry is left out, so after a failure the list can be shorter than `layers`. Code that
// indexes it by layer must check text.ok() first, as checkShapes() does.
std::vector<GemmaConfig::LayerType> readLayerTypes(JsonConfig& text, std::int64_t layers) {
    std::vector<GemmaConfig::LayerType> types;
    const nlohmann::json list = text.json().value("layer_types", nlohmann::json());
    if (!list.is_array() || std::int64_t(list.size()) != layers) {
        text.fail("the configuration's layer_types does not list num_hidden_layers types");
        return types;
    }
    for (const nlohmann::json& item : list) {
        // dump() gives an entry that is not a string a printable form for the message.
        const std::string name = item.is_string() ? item.get<std::string>() : item.dump();
        if (name == "sliding_attention")
            types.push_back(GemmaConfig::LayerType::Sliding);
        else if (name == "full_attention")
            types.push_back(GemmaConfig::LayerType::Full);
        else
            text.fail("the layer type " + name + " is not supported");
    }
    return types;
}

// An array must hold one width per layer, while a single number is repeated: with 3 layers, 2048
// gives 2048, 2048, 2048.
std::vector<std::int64_t> readMlpWidths(JsonConfig& text, std::int64_t layers) {
    // contains() comes first because operator[] on a const json requires the key to exist.
    const nlohmann::json* value =
        text.json().contains("intermediate_size") ? &text.json()["intermediate_size"] : nullptr;
    if (value && value->is_array()) {
        std::vector<std::int64_t> widths =
            text.integers("intermediate_size", 1, kMaxMlp, std::size_t(kMaxLayers));
        if (text.ok() && std::int64_t(widths.size()) != layers)
            text.fail("the configuration's intermediate_size does not list num_hidden_layers widths");
        return widths;
    }
    return std::vector<std::int64_t>(std::size_t(layers), text.integer("intermediate_size", 1, kMaxMlp));
}

// "default" turns every pair; "proportional" turns the first partial_rotary_factor of them at the
// frequencies of the whole head.
GemmaConfig::Rope readRope(JsonConfig& ropes, const char* type, std::int64_t headDim) {
    // The child keeps its own error, which is copied to `ropes` below before the child goes away.
    // An absent entry reads as an empty object and gives theta 10000 with all headDim / 2 pairs
    // turning.
    JsonConfig rope = ropes.child(type);
    GemmaConfig::Rope result;
    result.theta = rope.number("rope_theta", 1.0, 1e12, 10000.0);
    const std::string kind = rope.text("rope_type", "default");
    const double factor = rope.number("partial_rotary_factor", 0.0, 1.0, 1.0);
    // A factor of 0.25 with headDim 256 gives 0.25 * 256 / 2 = 32 of the 128 pairs; the cast drops
    // any fraction.
    if (kind == "proportional")
        result.rotaryPairs = std::int64_t(factor * double(headDim) / 2.0);
    else if (kind == "default" && factor == 1.0)
        result.rotaryPairs = headDim / 2;
    else
        rope.fail("the rope type " + kind + (kind == "default" ? " with a partial rotary factor" : "") +
                  " is not supported");
    if (!rope.ok())
        ropes.fail(rope.error());
    return result;
}

// The top level wins when both objects have the key. A failure is recorded in whichever object was
// read, so read() has to check both.
std::vector<std::int32_t> readEndIds(JsonConfig& top, JsonConfig& text, std::int64_t vocabulary) {
    JsonConfig& holder = top.has("eos_token_id") ? top : text;
    std::vector<std::int32_t> ids;
    for (std::int64_t id : holder.integers("eos_token_id", 0, vocabulary - 1, 16))
        ids.push_back(std::int32_t(id));
    // An absent key and an empty list both end here.
    if (holder.ok() && ids.empty())
        holder.fail("the configuration lacks eos_token_id");
    return ids;
}

// Needs a complete read, since kvSource() indexes layerTypes by layer; hence the early return.
void checkShapes(GemmaConfig& c, JsonConfig& text) {
    if (!text.ok())
        return;
    // The divisors are at least 1 by their bounds. 8 heads over 4 key-value heads pass, 8 over 3
    // fail.
    if (c.heads % c.kvHeads != 0 || c.heads % c.fullKvHeads != 0)
        text.fail("num_attention_heads is not a multiple of the key-value heads");
    if (c.headDim % 2 != 0 || c.fullHeadDim % 2 != 0)
        text.fail("odd head dimensions are not supported");
    if (c.kvSharedLayers >= c.layers)
        text.fail("num_kv_shared_layers leaves no layer to share from");
    if (c.perLayerHidden > 0 && c.perLayerVocabSize > c.vocabSize)
        text.fail("vocab_size_per_layer_input exceeds vocab_size");
    // Catches a type found only among the sharing layers: for Sliding, Sliding, Full with one
    // sharing layer, layer 2 has no source. A configuration returned by read() therefore has a
    // source for each layer.
    for (std::int64_t layer = c.layers - c.kvSharedLayers; layer < c.layers && text.ok(); ++layer) {
        if (c.kvSource(layer) < 0)
            text.fail("layer " + std::to_string(layer) + " has no earlier layer of its type to share with");
    }
}

} // namespace

// `error` is written on failure without a null check, so it must point to a string.
std::optional<GemmaConfig> GemmaConfig::read(const std::string& path, std::string* error) {
    std::optional<JsonConfig> top = JsonConfig::load(path, error);
    if (!top)
        return std::nullopt;
    const std::string type = top->text("model_type", "");
    // An absent model_type reads as an empty text and is refused too.
    if (type != "gemma4") {
        *error = path + ": the model type \"" + type + "\" is not supported";
        return std::nullopt;
    }
    JsonConfig text = top->child("text_config");
    GemmaConfig c;
    refuseFeatures(text);
    c.vocabSize = text.integer("vocab_size", 1, kMaxVocabulary);
    c.hiddenSize = text.integer("hidden_size", 1, kMaxWidth);
    // A required field that fails gives its minimum, so `layers` stays from 1 to 256 whatever the
    // file holds, and so does the length of the vectors sized by it.
    c.layers = text.integer("num_hidden_layers", 1, kMaxLayers);
    c.heads = text.integer("num_attention_heads", 1, kMaxHeads);
    c.kvHeads = text.integer("num_key_value_heads", 1, kMaxHeads);
    // Read after kvHeads because that is the default: without a count of their own, full-attention
    // layers use the general one. fullHeadDim follows headDim in the same way.
    c.fullKvHeads = text.integer("num_global_key_value_heads", 1, kMaxHeads, c.kvHeads);
    c.headDim = text.integer("head_dim", 1, kMaxHeadDim);
    c.fullHeadDim = text.integer("global_head_dim", 1, kMaxHeadDim, c.headDim);
    c.slidingWindow = text.integer("sliding_window", 1, kMaxPositions);
    c.maxPositions = text.integer("max_position_embeddings", 1, kMaxPositions);
    c.perLayerHidden = text.integer("hidden_size_per_layer_input", 0, kMaxPerLayerHidden, 0);
    c.perLayerVocabSize = text.integer("vocab_size_per_layer_input", 1, kMaxVocabulary, c.vocabSize);
    // Bounded by the layer count just read, which keeps layers - kvSharedLayers from going
    // negative where it starts a loop.
    c.kvSharedLayers = text.integer("num_kv_shared_layers", 0, c.layers, 0);
    c.rmsEpsilon = text.number("rms_norm_eps", 0.0, 1.0, 1e-6);
    c.finalSoftcap = text.number("final_logit_softcapping", 0.0, 1e6, 0.0);
    c.layerTypes = readLayerTypes(text, c.layers);
    c.mlpWidths = readMlpWidths(text, c.layers);
    if (text.flag("use_double_wide_mlp", false)) {
        // Only the layers that share keys and values are doubled. text.ok() protects the index, as
        // mlpWidths can be empty after a failure. The bound was applied before the doubling, so a
        // width can reach 2 * 131072 = 262144.
        for (std::int64_t layer = c.layers - c.kvSharedLayers; layer < c.layers && text.ok(); ++layer)
            c.mlpWidths[std::size_t(layer)] *= 2;
    }
    JsonConfig ropes = text.child("rope_parameters");
    c.slidingRope = readRope(ropes, "sliding_attention", c.headDim);
    c.fullRope = readRope(ropes, "full_attention", c.fullHeadDim);
    if (!ropes.ok())
        text.fail(ropes.error());
    c.endIds = readEndIds(*top, text, c.vocabSize);
    JsonConfig quantization = top->child("quantization");
    c.groupSize = int(quantization.integer("group_size", 32, 128, 64));
    checkShapes(c, text);
    // The text configuration first: a field of the top level (eos_token_id) is checked against its sizes.
    for (const JsonConfig* part : {&text, &*top, &quantization}) {
        if (!part->ok()) {
            *error = path + ": " + part->error();
            return std::nullopt;
        }
    }
    return c;
}

// Walks back from the last layer that owns its keys and values. With 6 layers of types Sliding,
// Sliding, Sliding, Full, Sliding, Full and 2 sharing, the search starts at 3: layer 4 gets 2 and
// layer 5 gets 3. Returns -1 when no owner has the type.
std::int64_t GemmaConfig::kvSource(std::int64_t layer) const {
    if (!sharesKv(layer))
        return layer;
    for (std::int64_t source = layers - kvSharedLayers - 1; source >= 0; --source) {
        if (layerTypes[std::size_t(source)] == layerTypes[std::size_t(layer)])
            return source;
    }
    return -1;
}

std::int64_t GemmaConfig::headDimOf(std::int64_t layer) const {
    return layerTypes[std::size_t(layer)] == LayerType::Full ? fullHeadDim : headDim;
}

std::int64_t GemmaConfig::kvHeadsOf(std::int64_t layer) const {
    return layerTypes[std::size_t(layer)] == LayerType::Full ? fullKvHeads : kvHeads;
}

const GemmaConfig::Rope& GemmaConfig::ropeOf(std::int64_t layer) const {
    return layerTypes[std::size_t(layer)] == LayerType::Full ? fullRope : slidingRope;
}
