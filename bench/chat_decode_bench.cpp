// Chat decoding benchmark: a crafted two-layer model at the widths of the small gemma4 model (hidden
// 1,536, vocabulary 262,144, 4-bit weights in groups of 64) decodes one token at a time. Decoding
// streams every weight it uses once a token, so its bound is the rate at which the same bytes can
// be read by as many threads: both are measured in this run, token by token, and the decode rate is
// printed as a share of that bound (goal: at least 50 %).
#include "ml/chat/GemmaModel.h"
#include "ml/kernels/ThreadPool.h"
#include "ml/safetensors/ModelWeights.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

constexpr std::int64_t kHidden = 1536, kVocabulary = 262144, kLayers = 2, kHeads = 8, kHeadDim = 256;
constexpr std::int64_t kFullHeadDim = 512, kMlp = 6144, kPerLayer = 256, kGroup = 64;
constexpr int kPromptTokens = 64, kDecodeTokens = 64;

struct Tensor {
    std::string name;
    std::int64_t rows;
    std::int64_t columns; // 0: a vector of `rows`
    bool streamed;        // read whole by every decoding step (not a table looked up a row at a time)
};

// In the order a decoding step reads them, the tied output last: what one pass leaves in the cache
// helps neither the next step nor the next read.
std::vector<Tensor> tensors() {
    const std::string p = "language_model.model.";
    std::vector<Tensor> list = {{p + "embed_tokens_per_layer", kVocabulary, kLayers * kPerLayer, false},
                                {p + "per_layer_model_projection", kLayers * kPerLayer, kHidden, true},
                                {p + "per_layer_projection_norm", kPerLayer, 0, true},
                                {p + "norm", kHidden, 0, true}};
    for (int i = 0; i < kLayers; ++i) {
        const std::string l = p + "layers." + std::to_string(i) + ".";
        const std::int64_t headDim = i == 1 ? kFullHeadDim : kHeadDim;
        for (const char* norm : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm",
                                 "post_feedforward_layernorm", "post_per_layer_input_norm"})
            list.push_back({l + norm, kHidden, 0, true});
        list.push_back({l + "self_attn.q_norm", headDim, 0, true});
        list.push_back({l + "self_attn.k_norm", headDim, 0, true});
        list.push_back({l + "self_attn.q_proj", kHeads * headDim, kHidden, true});
        list.push_back({l + "self_attn.k_proj", headDim, kHidden, true});
        list.push_back({l + "self_attn.v_proj", headDim, kHidden, true});
        list.push_back({l + "self_attn.o_proj", kHidden, kHeads * headDim, true});
        list.push_back({l + "mlp.gate_proj", kMlp, kHidden, true});
        list.push_back({l + "mlp.up_proj", kMlp, kHidden, true});
        list.push_back({l + "mlp.down_proj", kHidden, kMlp, true});
        list.push_back({l + "per_layer_input_gate", kPerLayer, kHidden, true});
        list.push_back({l + "per_layer_projection", kHidden, kPerLayer, true});
    }
    list.push_back({p + "embed_tokens", kVocabulary, kHidden, true});
    return list;
}

std::uint16_t bf16(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return std::uint16_t(bits >> 16);
}

// Random codes with scales and biases that keep every weight within ±0.03.
void writeModel(const std::string& folder) {
    nlohmann::json header;
    std::vector<std::pair<std::string, std::size_t>> parts; // name, bytes
    std::size_t offset = 0;
    auto add = [&](const std::string& name, const char* dtype, std::vector<std::int64_t> shape,
                   std::size_t bytes) {
        header[name] = {{"dtype", dtype}, {"shape", shape}, {"data_offsets", {offset, offset + bytes}}};
        parts.push_back({name, bytes});
        offset += bytes;
    };
    for (const Tensor& t : tensors()) {
        if (t.columns == 0) {
            add(t.name + ".weight", "BF16", {t.rows}, std::size_t(t.rows) * 2);
            continue;
        }
        add(t.name + ".weight", "U32", {t.rows, t.columns / 8}, std::size_t(t.rows * t.columns / 2));
        add(t.name + ".scales", "BF16", {t.rows, t.columns / kGroup},
            std::size_t(t.rows * t.columns / kGroup) * 2);
        add(t.name + ".biases", "BF16", {t.rows, t.columns / kGroup},
            std::size_t(t.rows * t.columns / kGroup) * 2);
    }
    std::string text = header.dump();
    text.append((8 - text.size() % 8) % 8, ' ');
    std::ofstream file(folder + "/model.safetensors", std::ios::binary);
    const std::uint64_t length = text.size();
    file.write(reinterpret_cast<const char*>(&length), 8);
    file.write(text.data(), std::streamsize(text.size()));
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    std::vector<char> buffer;
    for (const auto& [name, bytes] : parts) {
        buffer.resize(bytes);
        const bool isWords = name.ends_with(".weight") && header[name]["dtype"] == "U32";
        const std::uint16_t fill = name.ends_with(".scales")   ? bf16(0.004f)
                                   : name.ends_with(".biases") ? bf16(-0.03f)
                                                               : bf16(1.0f);
        for (std::size_t i = 0; i < bytes; i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            if (isWords)
                std::memcpy(buffer.data() + i, &state, std::min<std::size_t>(8, bytes - i));
            else
                for (std::size_t k = i; k < std::min(bytes, i + 8); k += 2)
                    std::memcpy(buffer.data() + k, &fill, 2);
        }
        file.write(buffer.data(), std::streamsize(bytes));
    }
}

void writeConfig(const std::string& folder) {
    const nlohmann::json text = {
        {"vocab_size", kVocabulary},
        {"hidden_size", kHidden},
        {"hidden_size_per_layer_input", kPerLayer},
        {"intermediate_size", kMlp},
        {"num_hidden_layers", kLayers},
        {"layer_types", {"sliding_attention", "full_attention"}},
        {"num_attention_heads", kHeads},
        {"num_key_value_heads", 1},
        {"head_dim", kHeadDim},
        {"global_head_dim", kFullHeadDim},
        {"sliding_window", 512},
        {"max_position_embeddings", 131072},
        {"final_logit_softcapping", 30.0},
        {"rope_parameters",
         {{"sliding_attention", {{"rope_type", "default"}, {"rope_theta", 10000.0}}},
          {"full_attention",
           {{"rope_type", "proportional"}, {"partial_rotary_factor", 0.25}, {"rope_theta", 1e6}}}}},
    };
    const nlohmann::json config = {{"model_type", "gemma4"},
                                   {"text_config", text},
                                   {"eos_token_id", {1, 106}},
                                   {"quantization", {{"group_size", kGroup}, {"bits", 4}}}};
    std::ofstream(folder + "/config.json") << config.dump();
}

// Bytes of the tensors every decoding step reads whole, as one list of spans.
std::vector<std::pair<const std::byte*, std::size_t>> streamedSpans(const ModelWeights& weights,
                                                                    std::size_t* total) {
    std::vector<std::pair<const std::byte*, std::size_t>> spans;
    *total = 0;
    for (const Tensor& t : tensors()) {
        if (!t.streamed)
            continue;
        for (const char* part : {".weight", ".scales", ".biases"}) {
            if (const SafeTensor* tensor = weights.find(t.name + part)) {
                spans.push_back({tensor->data, tensor->bytes});
                *total += tensor->bytes;
            }
        }
    }
    return spans;
}

// Reads the spans' bytes eight at a time on every thread of the pool, in pieces of 1 MB handed out
// as the decoder's products are, all spans in one job (as few wake-ups as the decoder has, or fewer).
std::uint64_t readSpans(ThreadPool& pool,
                        const std::vector<std::pair<const std::byte*, std::size_t>>& spans) {
    struct Piece {
        const std::byte* data;
        std::size_t words;
    };
    constexpr std::size_t kPieceWords = 1 << 17;
    std::vector<Piece> pieces;
    for (const auto& [data, bytes] : spans) {
        for (std::size_t w = 0; w < bytes / 8; w += kPieceWords)
            pieces.push_back({data + w * 8, std::min(kPieceWords, bytes / 8 - w)});
    }
    std::atomic<std::uint64_t> sum = 0;
    pool.parallelChunks(std::int64_t(pieces.size()), 1, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t p = first; p < last; ++p) {
            const Piece& piece = pieces[std::size_t(p)];
            std::uint64_t acc[4] = {};
            std::size_t w = 0;
            for (; w + 4 <= piece.words; w += 4) {
                for (int k = 0; k < 4; ++k) {
                    std::uint64_t word;
                    std::memcpy(&word, piece.data + (w + k) * 8, 8);
                    acc[k] ^= word;
                }
            }
            sum += acc[0] ^ acc[1] ^ acc[2] ^ acc[3];
        }
    });
    return sum;
}

} // namespace

int main() {
    QTemporaryDir folder;
    std::printf("crafting a two-layer model at the small model's widths…\n");
    writeConfig(folder.path().toStdString());
    writeModel(folder.path().toStdString());
    std::string error;
    const auto model = GemmaModel::load(folder.path().toStdString(), &error);
    const auto weights = ModelWeights::open(folder.path().toStdString(), &error);
    if (!model || !weights) {
        std::fprintf(stderr, "load failed: %s\n", error.c_str());
        return 1;
    }
    std::size_t bytesPerToken = 0;
    const auto spans = streamedSpans(*weights, &bytesPerToken);
    ThreadPool pool(ThreadPool::usableCores(8));

    GemmaModel::Session session(*model);
    std::vector<std::int32_t> prompt;
    for (int i = 0; i < kPromptTokens; ++i)
        prompt.push_back(std::int32_t(1000 + 37 * i));
    const std::vector<float>* logits = model->forward(session, prompt, &error);
    // One untimed step and one read of every byte so that both start with the pages in memory.
    logits = model->forward(session, {2}, &error);
    std::uint64_t checksum = readSpans(pool, spans);

    // Each token is followed by one read of its bytes, so that both see the same load on the machine.
    QElapsedTimer timer;
    double decodeSeconds = 0.0, readSeconds = 0.0;
    for (int i = 0; i < kDecodeTokens && logits; ++i) {
        const auto next = std::int32_t(std::max_element(logits->begin(), logits->end()) - logits->begin());
        timer.start();
        logits = model->forward(session, {next}, &error);
        decodeSeconds += double(timer.nsecsElapsed()) / 1e9;
        timer.start();
        checksum += readSpans(pool, spans);
        readSeconds += double(timer.nsecsElapsed()) / 1e9;
    }
    if (!logits) {
        std::fprintf(stderr, "decoding failed: %s\n", error.c_str());
        return 1;
    }

    const double decodeRate = kDecodeTokens / decodeSeconds;
    const double boundRate = kDecodeTokens / readSeconds;
    std::printf("bytes read a token: %.1f MB (checksum %llx)\n", double(bytesPerToken) / 1e6,
                static_cast<unsigned long long>(checksum & 0xff));
    std::printf("streaming read: %.2f GB/s, bound %.1f tokens/s\n", double(bytesPerToken) * boundRate / 1e9,
                boundRate);
    std::printf("decode: %.1f tokens/s = %.0f %% of the bound (goal ≥ 50 %%)\n", decodeRate,
                100.0 * decodeRate / boundRate);
    return 0;
}
