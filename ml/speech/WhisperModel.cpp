/*
 * Transcribes speech: transcribe() cuts the samples into 30-s windows and takes each through the
 * log-mel step, encode(), decode() and text(). load() must succeed first; it reads the
 * configuration, the special tokens, the vocabulary and the weights, and bind() keeps bare
 * pointers into those weights for the layers to use. The encoder runs all frames at once, the
 * decoder one token at a time with stored keys and values. Both are built from linear(),
 * layerNorm() and attend(), which share the thread pool and the BLAS object. The inference methods
 * are const and keep their working data in local buffers.
 */
#include "ml/speech/WhisperModel.h"

#include "ml/config/JsonConfig.h"
#include "ml/kernels/Blas.h"
#include "ml/kernels/FloatKernels.h"
#include "ml/kernels/ThreadPool.h"
#include "ml/speech/ByteLevelText.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

WhisperModel::~WhisperModel() = default;

// A failed step answers null, and the half-built model is freed. The configuration comes first
// because vocabSize bounds the token ids and, with the other sizes, fixes the tensor shapes
// expected later.
std::unique_ptr<WhisperModel> WhisperModel::load(const std::string& folder, std::string* error) {
    const std::filesystem::path base(folder);
    std::unique_ptr<WhisperModel> model(new WhisperModel);
    std::optional<WhisperConfig> config = WhisperConfig::read((base / "config.json").string(), error);
    if (!config)
        return nullptr;
    model->m_config = *config;
    // encode() halves the frames with its second convolution, so 3000 mel frames need exactly 1500
    // positions.
    if (config->melBins != 80 || config->sourcePositions * 2 != LogMel::kFrames) {
        *error = "the speech model does not take 80 mel bands over 30 s";
        return nullptr;
    }
    model->m_blas = Blas::get(error);
    // As many threads as the cores this process may run on: more only queue behind each other. The
    // products are split among them, so OpenBLAS must not start threads of its own inside each piece.
    model->m_pool = std::make_unique<ThreadPool>(ThreadPool::usableCores(8));
    if (model->m_blas)
        model->m_blas->setThreads(1);
    if (!model->m_blas || !model->readGeneration((base / "generation_config.json").string(), error))
        return nullptr;
    std::optional<JsonConfig> vocabulary = JsonConfig::load((base / "vocab.json").string(), error);
    if (!vocabulary)
        return nullptr;
    // Ids that the vocabulary does not list keep an empty piece, and text() adds nothing for them.
    // Ids outside the range are passed over, since they would write beyond the vector.
    model->m_pieces.assign(std::size_t(config->vocabSize), std::string());
    for (const auto& [piece, id] : vocabulary->json().items()) {
        if (id.is_number_integer() && id.get<std::int64_t>() >= 0 &&
            id.get<std::int64_t>() < config->vocabSize)
            model->m_pieces[id.get<std::size_t>()] = piece;
    }
    model->m_weights = ModelWeights::open(folder, error);
    if (!model->m_weights || !model->bind(error))
        return nullptr;
    return model;
}

bool WhisperModel::readGeneration(const std::string& path, std::string* error) {
    std::optional<JsonConfig> json = JsonConfig::load(path, error);
    if (!json)
        return false;
    // decode() uses these ids as indices into the logits and the embedding rows, so 0 … vocabSize
    // − 1 is the range asked for each of them.
    const std::int64_t last = m_config.vocabSize - 1;
    const std::int64_t start = json->integer("decoder_start_token_id", 0, last);
    const std::int64_t noTimestamps = json->integer("no_timestamps_token_id", 0, last);
    JsonConfig languages = json->child("lang_to_id");
    JsonConfig tasks = json->child("task_to_id");
    const std::int64_t english = languages.integer("<|en|>", 0, last);
    const std::int64_t transcribe = tasks.integer("transcribe", 0, last);
    for (std::int64_t id : json->integers("suppress_tokens", 0, last, std::size_t(m_config.vocabSize)))
        m_suppress.push_back(std::int32_t(id));
    for (std::int64_t id : json->integers("begin_suppress_tokens", 0, last, std::size_t(m_config.vocabSize)))
        m_beginSuppress.push_back(std::int32_t(id));
    const std::string& failure = !json->ok()       ? json->error()
                                 : !languages.ok() ? languages.error()
                                                   : tasks.error();
    if (!failure.empty()) {
        *error = path + ": " + failure;
        return false;
    }
    // The order matters: decode() feeds these four at positions 0 to 3, and the first text token
    // is predicted from the last one.
    m_prompt = {std::int32_t(start), std::int32_t(english), std::int32_t(transcribe),
                std::int32_t(noTimestamps)};
    return true;
}

// Answers a pointer into the stored weights instead of a copy. The shape must match exactly,
// dimension by dimension, because the bare pointer carries no size that its users could check.
const float* WhisperModel::tensor(const std::string& name, std::vector<std::int64_t> shape,
                                  std::string* error) const {
    const SafeTensor* t = m_weights->find(name);
    if (!t) {
        *error = "the speech model lacks " + name;
        return nullptr;
    }
    if (t->dtype != SafeDtype::F32 || t->shape != shape) {
        *error = "the speech model's " + name + " is not float32 of the configured shape";
        return nullptr;
    }
    return reinterpret_cast<const float*>(t->data);
}

bool WhisperModel::bindLinear(const std::string& name, std::int64_t in, std::int64_t out, bool bias,
                              Linear* linear, std::string* error) const {
    linear->in = in;
    linear->out = out;
    // One row of `in` weights per output, so linear() computes an output as the dot product of a
    // row with the input. Without a bias the pointer is left alone, and finish() skips a null one.
    linear->weight = tensor(name + ".weight", {out, in}, error);
    if (bias)
        linear->bias = tensor(name + ".bias", {out}, error);
    return linear->weight && (!bias || linear->bias);
}

bool WhisperModel::bindNorm(const std::string& name, Norm* norm, std::string* error) const {
    norm->weight = tensor(name + ".weight", {m_config.modelWidth}, error);
    norm->bias = tensor(name + ".bias", {m_config.modelWidth}, error);
    return norm->weight && norm->bias;
}

bool WhisperModel::bindLayer(const std::string& prefix, bool decoder, Layer* layer,
                             std::string* error) const {
    const std::int64_t d = m_config.modelWidth;
    const std::int64_t ffn = decoder ? m_config.decoderFfn : m_config.encoderFfn;
    // The key projection has no bias, the other three do. The chain stops at the first projection
    // that fails, so a later one cannot overwrite its message.
    auto attention = [&](const std::string& name, Attention* a) {
        return bindLinear(prefix + name + ".q_proj", d, d, true, &a->q, error) &&
               bindLinear(prefix + name + ".k_proj", d, d, false, &a->k, error) &&
               bindLinear(prefix + name + ".v_proj", d, d, true, &a->v, error) &&
               bindLinear(prefix + name + ".out_proj", d, d, true, &a->out, error);
    };
    if (!bindNorm(prefix + "self_attn_layer_norm", &layer->selfNorm, error) ||
        !attention("self_attn", &layer->self))
        return false;
    if (decoder && (!bindNorm(prefix + "encoder_attn_layer_norm", &layer->crossNorm, error) ||
                    !attention("encoder_attn", &layer->cross)))
        return false;
    return bindNorm(prefix + "final_layer_norm", &layer->mlpNorm, error) &&
           bindLinear(prefix + "fc1", d, ffn, true, &layer->fc1, error) &&
           bindLinear(prefix + "fc2", ffn, d, true, &layer->fc2, error);
}

bool WhisperModel::bind(std::string* error) {
    const std::int64_t d = m_config.modelWidth;
    // A convolution of width 3 is a linear map of three neighbouring frames.
    m_conv1 = {tensor("model.encoder.conv1.weight", {d, m_config.melBins, 3}, error),
               tensor("model.encoder.conv1.bias", {d}, error), m_config.melBins * 3, d};
    // The weight is stored as outputs × channels × 3, so one output's row is its channels in turn
    // with three frames each, the same layout neighbours() writes.
    m_conv2 = {tensor("model.encoder.conv2.weight", {d, d, 3}, error),
               tensor("model.encoder.conv2.bias", {d}, error), d * 3, d};
    m_encoderPositions = tensor("model.encoder.embed_positions.weight", {m_config.sourcePositions, d}, error);
    m_embedTokens = tensor("model.decoder.embed_tokens.weight", {m_config.vocabSize, d}, error);
    m_decoderPositions = tensor("model.decoder.embed_positions.weight", {m_config.targetPositions, d}, error);
    if (!m_conv1.weight || !m_conv1.bias || !m_conv2.weight || !m_conv2.bias || !m_encoderPositions ||
        !m_embedTokens || !m_decoderPositions ||
        !bindNorm("model.encoder.layer_norm", &m_encoderNorm, error) ||
        !bindNorm("model.decoder.layer_norm", &m_decoderNorm, error))
        return false;
    m_encoderLayers.resize(std::size_t(m_config.encoderLayers));
    for (std::size_t i = 0; i < m_encoderLayers.size(); ++i) {
        if (!bindLayer("model.encoder.layers." + std::to_string(i) + ".", false, &m_encoderLayers[i], error))
            return false;
    }
    m_decoderLayers.resize(std::size_t(m_config.decoderLayers));
    for (std::size_t i = 0; i < m_decoderLayers.size(); ++i) {
        if (!bindLayer("model.decoder.layers." + std::to_string(i) + ".", true, &m_decoderLayers[i], error))
            return false;
    }
    return true;
}

namespace {

// Rows of query for one piece of attention: their scores over 1,500 keys stay in a core's cache.
constexpr std::int64_t kQueryBlock = 64;

} // namespace

// Finishes rows that already hold the product: the bias must go in before the activation. With
// Then::AddTo, y holds the earlier values plus the product, so the bias is simply added on top.
void WhisperModel::finish(const Linear& l, float* y, std::int64_t rows, Then then) const {
    for (std::int64_t r = 0; r < rows; ++r) {
        float* row = y + r * l.out;
        if (l.bias) {
            for (std::int64_t o = 0; o < l.out; ++o)
                row[o] += l.bias[o];
        }
        if (then == Then::Gelu)
            geluErf(row, l.out);
    }
}

// Each thread ends its own rows (bias, activation) while they are still in its cache.
void WhisperModel::linear(const Linear& l, const float* x, std::int64_t n, float* y, Then then) const {
    // A single row cannot be shared out by rows, so floatMatVec() gets the pool and the whole
    // matrix. Its result goes through `product` because AddTo still needs the old y.
    if (n == 1) {
        std::vector<float> product(std::size_t(l.out));
        floatMatVec(*m_pool, l.weight, x, product.data(), l.out, l.in);
        for (std::int64_t o = 0; o < l.out; ++o)
            y[o] = then == Then::AddTo ? y[o] + product[std::size_t(o)] : product[std::size_t(o)];
        finish(l, y, 1, then);
        return;
    }
    // Each piece covers rows begin … end − 1 of both x and y, so threads write to separate memory.
    // The factor 1 keeps what y held for AddTo; 0 overwrites it, so y may be an unset buffer then.
    m_pool->parallelFor(n, 16, [&](std::int64_t begin, std::int64_t end) {
        m_blas->multiplyTransposed(int(end - begin), int(l.out), int(l.in), x + begin * l.in, int(l.in),
                                   l.weight, int(l.in), then == Then::AddTo ? 1.0f : 0.0f, y + begin * l.out,
                                   int(l.out));
        finish(l, y + begin * l.out, end - begin, then);
    });
}

// Normalises each row on its own: the row {1, 3} has mean 2 and variance 1 and becomes about {−1,
// 1} before weight and bias. The 1e-5 keeps the root above zero when a row's values are all equal.
void WhisperModel::layerNorm(const Norm& norm, const float* x, std::int64_t n, float* y) const {
    const std::int64_t d = m_config.modelWidth;
    m_pool->parallelFor(n, 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            const float* in = x + r * d;
            float mean = 0.0f, variance = 0.0f;
            for (std::int64_t i = 0; i < d; ++i)
                mean += in[i];
            mean /= float(d);
            for (std::int64_t i = 0; i < d; ++i)
                variance += (in[i] - mean) * (in[i] - mean);
            const float scale = 1.0f / std::sqrt(variance / float(d) + 1e-5f);
            for (std::int64_t i = 0; i < d; ++i)
                y[r * d + i] = (in[i] - mean) * scale * norm.weight[i] + norm.bias[i];
        }
    });
}

// Multi-head attention of nq queries over nk keys, rows of width d = heads × head size, the scores
// scaled by `scale`. A piece is one head over a block of queries; its softmax is divided out of the
// block's outputs rather than its scores.
void WhisperModel::attend(const float* q, const float* k, const float* v, std::int64_t nq, std::int64_t nk,
                          int heads, float scale, float* out) const {
    const int d = int(m_config.modelWidth);
    const int size = d / heads;
    // Rounds up: 1500 queries make 24 blocks, the last of 28 rows. Pieces run head by head, so
    // with 24 blocks piece 25 is head 1 starting at query 64.
    const std::int64_t blocks = (nq + kQueryBlock - 1) / kQueryBlock;
    m_pool->parallelChunks(heads * blocks, 1, [&](std::int64_t first, std::int64_t last) {
        // One score buffer serves all pieces of a chunk in turn, as each product overwrites it; a
        // single query needs just one row of nk.
        const auto scores =
            std::make_unique_for_overwrite<float[]>(std::size_t(std::min(kQueryBlock, nq) * nk));
        for (std::int64_t piece = first; piece < last; ++piece) {
            const std::int64_t h = piece / blocks;
            const std::int64_t row = piece % blocks * kQueryBlock;
            const int rows = int(std::min(kQueryBlock, nq - row));
            // Heads lie side by side in a row of width d, hence the offset h · size with row
            // distance d. Every piece writes its own rectangle of `out`, so no lock is needed.
            float* o = out + row * d + h * size;
            m_blas->multiplyTransposed(rows, int(nk), size, q + row * d + h * size, d, k + h * size, d, 0.0f,
                                       scores.get(), int(nk));
            float sums[kQueryBlock];
            for (int r = 0; r < rows; ++r)
                sums[r] = softmaxNumerators(scores.get() + r * nk, nk, scale);
            m_blas->multiply(rows, size, int(nk), scores.get(), int(nk), v + h * size, d, 0.0f, o, d);
            // The division by the sum may wait until here because the output is linear in the
            // weights; it then touches `size` values per query instead of nk.
            for (int r = 0; r < rows; ++r) {
                for (int i = 0; i < size; ++i)
                    o[r * d + i] /= sums[r];
            }
        }
    });
}

void WhisperModel::encoderLayer(const Layer& layer, EncoderBuffers& b, std::int64_t n) const {
    const int heads = int(m_config.encoderHeads);
    const float scale = 1.0f / std::sqrt(float(m_config.modelWidth / heads));
    layerNorm(layer.selfNorm, b.x.get(), n, b.h.get());
    linear(layer.self.q, b.h.get(), n, b.q.get());
    linear(layer.self.k, b.h.get(), n, b.k.get());
    linear(layer.self.v, b.h.get(), n, b.v.get());
    attend(b.q.get(), b.k.get(), b.v.get(), n, n, heads, scale, b.a.get());
    linear(layer.self.out, b.a.get(), n, b.x.get(), Then::AddTo);
    layerNorm(layer.mlpNorm, b.x.get(), n, b.h.get());
    linear(layer.fc1, b.h.get(), n, b.wide.get(), Then::Gelu);
    linear(layer.fc2, b.wide.get(), n, b.x.get(), Then::AddTo);
}

// Frame t's columns hold frames `stride`·t − 1 … `stride`·t + 1 of `input` (channel-major within a
// frame: a convolution of width 3 is then a linear map), zero beyond the ends. Value (frame f, channel c)
// of `input` is at f·`frameStep` + c·`channelStep`.
void WhisperModel::neighbours(const float* input, std::int64_t frames, std::int64_t channels,
                              std::int64_t frameStep, std::int64_t channelStep, std::int64_t stride,
                              std::int64_t outFrames, float* columns) const {
    m_pool->parallelFor(outFrames, 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t t = begin; t < end; ++t) {
            for (std::int64_t k = 0; k < 3; ++k) {
                // For stride 2, t = 0 asks for frames −1, 0 and 1 and gets zeros for the first;
                // with 3000 frames, t = 1499 asks for 2997 to 2999, all present.
                const std::int64_t source = stride * t + k - 1;
                const bool inside = source >= 0 && source < frames;
                for (std::int64_t c = 0; c < channels; ++c)
                    columns[(t * channels + c) * 3 + k] =
                        inside ? input[source * frameStep + c * channelStep] : 0.0f;
            }
        }
    });
}

// `mel` must hold melBins × kFrames values, one band after another, as LogMel::window() answers
// them. The result is sourcePositions rows of modelWidth values.
std::vector<float> WhisperModel::encode(const std::vector<float>& mel) const {
    const std::int64_t d = m_config.modelWidth;
    const std::int64_t bins = m_config.melBins;
    const std::int64_t frames = LogMel::kFrames;
    const std::int64_t n = m_config.sourcePositions;
    // Filled before read, so never zeroed; each page is first touched by the thread that writes it.
    auto buffer = [](std::int64_t size) {
        return std::make_unique_for_overwrite<float[]>(std::size_t(size));
    };
    EncoderBuffers b{buffer(n * d),
                     buffer(n * d),
                     buffer(n * d),
                     buffer(n * d),
                     buffer(n * d),
                     buffer(n * d),
                     buffer(n * m_config.encoderFfn)};
    {
        // One buffer serves both convolutions in turn, so it has the larger of their sizes; the
        // block frees it before the layers run.
        const auto columns = buffer(std::max(frames * bins, n * d) * 3);
        const auto first = buffer(frames * d);
        // The mel values are stored band by band, so the next frame is 1 away and the next band
        // `frames` away.
        neighbours(mel.data(), frames, bins, 1, frames, 1, frames, columns.get());
        linear(m_conv1, columns.get(), frames, first.get(), Then::Gelu);
        // The second convolution takes every other frame.
        neighbours(first.get(), frames, d, d, 1, 2, n, columns.get());
        linear(m_conv2, columns.get(), n, b.x.get(), Then::Gelu);
    }
    for (std::int64_t i = 0; i < n * d; ++i)
        b.x[std::size_t(i)] += m_encoderPositions[i];
    for (const Layer& layer : m_encoderLayers)
        encoderLayer(layer, b, n);
    std::vector<float> out(std::size_t(n * d));
    layerNorm(m_encoderNorm, b.x.get(), n, out.data());
    return out;
}

// Greedy decoding: each step takes the token with the highest logit, the lowest id on a tie. The
// answer leaves out the prompt and the end token, so it is empty when the end token comes first.
std::vector<std::int32_t> WhisperModel::decode(const std::vector<float>& encoded,
                                               std::vector<float>* firstLogits) const {
    const std::int64_t d = m_config.modelWidth;
    const std::int64_t sources = m_config.sourcePositions;
    const int heads = int(m_config.decoderHeads);
    const float scale = 1.0f / std::sqrt(float(d / heads));
    const std::size_t layers = m_decoderLayers.size();
    // Keys and values of the encoder output, once per layer; the own keys and values grow per token.
    std::vector<std::vector<float>> crossK(layers), crossV(layers), selfK(layers), selfV(layers);
    for (std::size_t l = 0; l < layers; ++l) {
        crossK[l].resize(encoded.size());
        crossV[l].resize(encoded.size());
        linear(m_decoderLayers[l].cross.k, encoded.data(), sources, crossK[l].data());
        linear(m_decoderLayers[l].cross.v, encoded.data(), sources, crossV[l].data());
    }
    std::vector<std::int32_t> tokens = m_prompt;
    std::vector<std::int32_t> generated;
    const std::size_t width = std::size_t(d);
    std::vector<float> x(width), h(width), q(width), k(width), v(width), a(width);
    std::vector<float> wide(std::size_t(m_config.decoderFfn));
    std::vector<float> logits(std::size_t(m_config.vocabSize));
    for (std::size_t position = 0; position < tokens.size(); ++position) {
        const std::int32_t token = tokens[position];
        for (std::int64_t i = 0; i < d; ++i)
            x[std::size_t(i)] =
                m_embedTokens[token * d + i] + m_decoderPositions[std::int64_t(position) * d + i];
        for (std::size_t l = 0; l < layers; ++l) {
            const Layer& layer = m_decoderLayers[l];
            layerNorm(layer.selfNorm, x.data(), 1, h.data());
            linear(layer.self.q, h.data(), 1, q.data());
            linear(layer.self.k, h.data(), 1, k.data());
            linear(layer.self.v, h.data(), 1, v.data());
            // Stored before attend(), so that a token sees itself as well: at `position` there are
            // position + 1 rows. Later tokens are not in the store yet, so no mask is needed.
            selfK[l].insert(selfK[l].end(), k.begin(), k.end());
            selfV[l].insert(selfV[l].end(), v.begin(), v.end());
            attend(q.data(), selfK[l].data(), selfV[l].data(), 1, std::int64_t(position + 1), heads, scale,
                   a.data());
            linear(layer.self.out, a.data(), 1, x.data(), Then::AddTo);
            layerNorm(layer.crossNorm, x.data(), 1, h.data());
            linear(layer.cross.q, h.data(), 1, q.data());
            attend(q.data(), crossK[l].data(), crossV[l].data(), 1, sources, heads, scale, a.data());
            linear(layer.cross.out, a.data(), 1, x.data(), Then::AddTo);
            layerNorm(layer.mlpNorm, x.data(), 1, h.data());
            linear(layer.fc1, h.data(), 1, wide.data(), Then::Gelu);
            linear(layer.fc2, wide.data(), 1, x.data(), Then::AddTo);
        }
        // With the four prompt tokens, positions 0 to 2 only fill the stores; logits are first
        // needed at position 3.
        if (position + 1 < tokens.size())
            continue;
        // The output projection is the token embedding.
        layerNorm(m_decoderNorm, x.data(), 1, h.data());
        floatMatVec(*m_pool, m_embedTokens, h.data(), logits.data(), m_config.vocabSize, d);
        // Copied before any suppression, so the caller sees the raw values.
        if (firstLogits && generated.empty())
            *firstLogits = logits;
        for (std::int32_t id : m_suppress)
            logits[std::size_t(id)] = -std::numeric_limits<float>::infinity();
        if (generated.empty()) {
            for (std::int32_t id : m_beginSuppress)
                logits[std::size_t(id)] = -std::numeric_limits<float>::infinity();
        }
        const auto best = std::int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (best == m_config.eosToken)
            break;
        generated.push_back(best);
        // The token just chosen is kept but not fed back. With 448 positions, say, 448 tokens use
        // them all, and feeding one more would read past the position table.
        if (int(generated.size()) >= kMaxTokens || std::int64_t(tokens.size()) >= m_config.targetPositions)
            break;
        tokens.push_back(best);
    }
    return generated;
}

// Joins bytes, not characters: a multi-byte character may be split between two tokens and is whole
// only after both pieces are added.
std::string WhisperModel::text(const std::vector<std::int32_t>& tokens) const {
    std::string bytes;
    for (std::int32_t id : tokens) {
        // Every special token comes after the end-of-text token.
        if (id >= 0 && id < m_config.eosToken)
            bytes += byteLevelToBytes(m_pieces[std::size_t(id)]);
    }
    return bytes;
}

// Windows are independent: no text or state passes from one to the next. 1,000,000 samples start
// windows at 0, 480,000 and 960,000, the last with 40,000 samples; a count of 0 gives an empty
// list.
std::vector<std::string> WhisperModel::transcribe(const float* samples, std::size_t count) const {
    std::vector<std::string> texts;
    for (std::size_t start = 0; start < count; start += LogMel::kWindowSamples) {
        const std::size_t length = std::min(LogMel::kWindowSamples, count - start);
        const std::vector<float> mel = m_logMel.window(*m_blas, samples + start, length);
        texts.push_back(text(decode(encode(mel), nullptr)));
    }
    return texts;
}
