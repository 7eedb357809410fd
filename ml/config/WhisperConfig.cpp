/*
 * Reads a model's configuration into a WhisperConfig, holding its sizes to fixed bounds. Fields
 * are read one after another without a test in between; JsonConfig keeps the failure, and read()
 * looks at it once the fields are through. The caller gets a whole config or nothing, with the
 * path put before the error.
 */
#include "ml/config/WhisperConfig.h"

#include "ml/config/JsonConfig.h"

namespace {

constexpr std::int64_t kMaxVocabulary = 1 << 20;
constexpr std::int64_t kMaxWidth = 8192;
constexpr std::int64_t kMaxLayers = 128;
constexpr std::int64_t kMaxHeads = 256;
constexpr std::int64_t kMaxFfn = 65536;
constexpr std::int64_t kMaxPositions = 65536;

} // namespace

std::optional<WhisperConfig> WhisperConfig::read(const std::string& path, std::string* error) {
    std::optional<JsonConfig> json = JsonConfig::load(path, error);
    if (!json)
        return std::nullopt;
    WhisperConfig c;
    c.vocabSize = json->integer("vocab_size", 1, kMaxVocabulary);
    c.melBins = json->integer("num_mel_bins", 1, 256);
    c.modelWidth = json->integer("d_model", 1, kMaxWidth);
    c.encoderLayers = json->integer("encoder_layers", 1, kMaxLayers);
    c.encoderHeads = json->integer("encoder_attention_heads", 1, kMaxHeads);
    c.encoderFfn = json->integer("encoder_ffn_dim", 1, kMaxFfn);
    c.decoderLayers = json->integer("decoder_layers", 1, kMaxLayers);
    c.decoderHeads = json->integer("decoder_attention_heads", 1, kMaxHeads);
    c.decoderFfn = json->integer("decoder_ffn_dim", 1, kMaxFfn);
    c.sourcePositions = json->integer("max_source_positions", 1, kMaxPositions);
    c.targetPositions = json->integer("max_target_positions", 1, kMaxPositions);
    // Ids count from 0, so a vocabulary of 100 admits 0 to 99. The vocabulary size has to be read
    // before both tokens.
    c.decoderStartToken = json->integer("decoder_start_token_id", 0, c.vocabSize - 1);
    c.eosToken = json->integer("eos_token_id", 0, c.vocabSize - 1);
    c.scaleEmbedding = json->flag("scale_embedding", false);
    const std::string activation = json->text("activation_function", "gelu");
    if (activation != "gelu")
        json->fail("the activation " + activation + " is not supported");
    // Heads share the width evenly: 384 over 6 gives 64 each, while 384 over 5 leaves 4 and is
    // refused. Testing ok() first keeps the remainder to head counts within their bounds, which
    // start at 1.
    if (json->ok() && (c.modelWidth % c.encoderHeads != 0 || c.modelWidth % c.decoderHeads != 0))
        json->fail("d_model is not a multiple of the attention heads");
    if (!json->ok()) {
        *error = path + ": " + json->error();
        return std::nullopt;
    }
    return c;
}
