/*
 * Loads a gemma4 text decoder from a folder and runs it on the CPU, turning tokens into the logits
 * of the next one. Loading reads the configuration, binds tensors by name and shape, and refuses a
 * model too big for memory. A forward call checks its tokens, then sends them in steps through
 * embedding, layers and output, which hand activations on through the session's shared buffers.
 * Rotary angles, cache slots and the attention mask all start from the session's position, so it
 * moves on only once a step is done.
 */
#include "ml/chat/GemmaModel.h"

#include "ml/chat/ScratchArena.h"
#include "ml/chat/TokenGenerator.h"
#include "ml/kernels/Blas.h"
#include "ml/kernels/FloatKernels.h"
#include "ml/kernels/QuantizedKernels.h"
#include "ml/kernels/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The models run in bfloat16, where the embedding scale √hidden is rounded to that type.
float roundToBf16(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Rounds to nearest, ties to even: the added 0x7fff carries into the upper half only above the
    // midpoint, and the lowest kept bit tips an exact tie upwards when it is odd. √1536 ≈ 39.19
    // becomes 39.25, as the type has steps of 0.25 there.
    bits = (bits + 0x7fffu + ((bits >> 16) & 1u)) & 0xffff0000u;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// x·w / √(mean x² + ε) over each of `n` rows of `width`; no weight for the scale-free value norm.
void rmsNorm(float* x, std::int64_t n, std::int64_t width, const float* weight, double epsilon) {
    for (std::int64_t r = 0; r < n; ++r) {
        float* row = x + r * width;
        double squares = 0.0;
        for (std::int64_t c = 0; c < width; ++c)
            squares += double(row[c]) * row[c];
        // A row {3, 4} has the mean square 12.5 and so the scale 0.283, giving {0.85, 1.13} before
        // the weight. A positive epsilon keeps an all-zero row at zero instead of dividing by
        // zero.
        const float scale = float(1.0 / std::sqrt(squares / double(width) + epsilon));
        for (std::int64_t c = 0; c < width; ++c)
            row[c] = row[c] * scale * (weight ? weight[c] : 1.0f);
    }
}

void add(float* x, const float* y, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        x[i] += y[i];
}

std::string shapeText(std::int64_t rows, std::int64_t columns) {
    return std::to_string(rows) + "×" + std::to_string(columns);
}

// Physical memory, or less where the process's address space is limited.
std::uint64_t usableMemory() {
    std::uint64_t bytes = std::uint64_t(::sysconf(_SC_PHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    // This limit counts mapped files as well, which is why the need compared with it includes the
    // weights' mapped bytes.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
    return bytes;
}

// Decimal units: 8 GiB, or 8589934592 bytes, reads "8.6 GB".
std::string gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    return text;
}

// F32 is copied as it is and BF16 widened; any other type answers false, with the output already
// resized but holding no tensor data.
bool toFloats(const SafeTensor& tensor, std::vector<float>* out) {
    out->resize(std::size_t(tensor.elements()));
    if (tensor.dtype == SafeDtype::F32) {
        std::memcpy(out->data(), tensor.data, out->size() * sizeof(float));
        return true;
    }
    if (tensor.dtype != SafeDtype::BF16)
        return false;
    for (std::size_t i = 0; i < out->size(); ++i) {
        std::uint16_t half;
        // Copied bytewise, since the tensor's data is addressed as bytes and need not be aligned
        // for a 16-bit read.
        std::memcpy(&half, tensor.data + 2 * i, sizeof half);
        (*out)[i] = bf16ToFloat(half);
    }
    return true;
}

} // namespace

GemmaModel::Session::Session(const GemmaModel& model) {
    const GemmaConfig& c = model.m_config;
    m_caches.resize(std::size_t(c.layers));
    for (std::int64_t layer = 0; layer < c.layers; ++layer) {
        Cache& cache = m_caches[std::size_t(layer)];
        // A sharing layer leaves its cache empty; attend() reads the one of its key-value source
        // instead.
        if (c.sharesKv(layer))
            continue;
        // The first token of a full step still looks back window−1 positions while the whole step
        // is already stored. With a window of 512 that makes 511 + 512 = 1023 slots; fewer would
        // overwrite keys that the step's early tokens need.
        if (c.layerTypes[std::size_t(layer)] == GemmaConfig::LayerType::Sliding)
            cache.ring = c.slidingWindow - 1 + kPrefillStep;
        cache.keys = ScratchArena::shared().take();
        cache.values = ScratchArena::shared().take();
    }
    // One buffer for each enumerator of Buffer before Count, so the enumerators serve as indices.
    for (std::size_t i = 0; i < Count; ++i)
        m_buffers.push_back(ScratchArena::shared().take());
    m_logits = ScratchArena::shared().take();
}

GemmaModel::Session::~Session() {
    ScratchArena& arena = ScratchArena::shared();
    for (Cache& cache : m_caches) {
        arena.give(std::move(cache.keys));
        arena.give(std::move(cache.values));
    }
    // The session is done with its vectors here: they move back to the arena for reuse, and trim()
    // comes after the last of them.
    for (std::vector<float>& buffer : m_buffers)
        arena.give(std::move(buffer));
    arena.give(std::move(m_logits));
    arena.trim();
}

std::vector<float>& GemmaModel::Session::buffer(std::size_t index) {
    return m_buffers[index];
}

GemmaModel::~GemmaModel() = default;

// The steps build on each other: bind() needs the configuration and the opened weights, and fits()
// needs the byte count that bind() gathers and the pool's thread count. Any failure drops the
// half-built model and returns null.
std::unique_ptr<GemmaModel> GemmaModel::load(const std::string& folder, std::string* error) {
    std::optional<GemmaConfig> config = GemmaConfig::read(folder + "/config.json", error);
    if (!config)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<GemmaModel> model(new GemmaModel);
    model->m_config = std::move(*config);
    model->m_weights = ModelWeights::open(folder, error);
    if (!model->m_weights)
        return nullptr;
    model->m_blas = Blas::get(error);
    if (!model->m_blas || !model->bind(error))
        return nullptr;
    // The products are split among the model's own threads.
    model->m_blas->setThreads(1);
    // Must exist before fits(), because sessionBytes() multiplies the attention scores by the
    // number of threads.
    model->m_pool = std::make_unique<ThreadPool>(ThreadPool::usableCores(8));
    // Each size of the configuration is bounded, their products not: a prompt of one step must fit.
    if (!model->fits(kPrefillStep, error))
        return nullptr;
    return model;
}

// An estimate from sizes alone: the bytes counted while binding plus what a session would grow to.
// A caller can ask again with the real prompt length, as load() checks only a single prefill step.
bool GemmaModel::fits(std::int64_t promptTokens, std::string* error) const {
    const std::uint64_t need = m_weightBytes + sessionBytes(promptTokens);
    const std::uint64_t usable = usableMemory();
    if (need <= usable)
        return true;
    *error = "the model needs " + gigabytes(need) + " of memory for a prompt of " +
             std::to_string(promptTokens) + " tokens and its reply, more than the " + gigabytes(usable) +
             " this system has";
    return false;
}

// Mirrors the resizes in the Session, embed(), perLayerInputs(), layer(), attend() and output(). A
// buffer added or resized there has to be counted here too, or fits() will promise memory that is
// not there.
std::uint64_t GemmaModel::sessionBytes(std::int64_t promptTokens) const {
    const GemmaConfig& c = m_config;
    const auto positions =
        std::uint64_t(std::min<std::int64_t>(promptTokens + TokenGenerator::kMaxNewTokens, c.maxPositions));
    // Step buffers depend on the largest step, not on the prompt: 2000 tokens count as 512, and an
    // empty prompt as 1.
    const auto n = std::uint64_t(std::clamp<std::int64_t>(promptTokens, 1, kPrefillStep));
    const auto ring = std::uint64_t(c.slidingWindow - 1 + kPrefillStep);
    std::uint64_t floats = 0;
    std::uint64_t queries = 0;
    std::uint64_t keys = 0;
    std::uint64_t mlp = 0;
    for (std::int64_t layer = 0; layer < c.layers; ++layer) {
        const auto kv = std::uint64_t(c.kvHeadsOf(layer) * c.headDimOf(layer));
        // The layers share one set of buffers but differ in head and MLP sizes, so the widest
        // layer decides.
        queries = std::max(queries, std::uint64_t(c.heads * c.headDimOf(layer)));
        keys = std::max(keys, kv);
        mlp = std::max(mlp, std::uint64_t(c.mlpWidths[std::size_t(layer)]));
        if (c.sharesKv(layer))
            continue;
        const bool sliding = c.layerTypes[std::size_t(layer)] == GemmaConfig::LayerType::Sliding;
        // Twice, for keys and values. A sliding layer stops growing at its ring, a full one at the
        // conversation's length.
        floats += 2 * (sliding ? std::min(positions, ring) : positions) * kv;
    }
    const auto hidden = std::uint64_t(c.hiddenSize);
    const auto perLayer = std::uint64_t(c.layers * c.perLayerHidden);
    // X, Normed and Out; Queries and Attended; Keys and Values; Gate and Up; the per-layer inputs.
    floats += n * (3 * hidden + 2 * queries + 2 * keys + 2 * mlp + perLayer);
    // PerLayerRow has two uses and needs the larger: one token's embedding for all layers in
    // perLayerInputs(), or the whole step's gate for one layer in layer(). With 512 tokens, 30
    // layers and a width of 256 that is 131072 floats against 7680. The logits come on top.
    floats += std::max(n * std::uint64_t(c.perLayerHidden), perLayer) + std::uint64_t(c.vocabSize);
    // Each thread's attention scores: a row of positions per token, or per head of a single token.
    floats += std::uint64_t(m_pool->threads()) * std::max(n, std::uint64_t(c.heads)) * positions;
    return floats * sizeof(float);
}

// Fills the matrices and vectors from the tensors under one name prefix, noting each name it takes
// in m_bound. The configuration gives the expected shapes, so the later steps can index without
// checking sizes.
bool GemmaModel::bind(std::string* error) {
    const GemmaConfig& c = m_config;
    m_prefix = "language_model.model.";
    if (!bindMatrix("embed_tokens", c.vocabSize, c.hiddenSize, &m_embed, error) ||
        !bindVector("norm", c.hiddenSize, &m_finalNorm, error))
        return false;
    if (c.perLayerHidden > 0 &&
        (!bindMatrix("embed_tokens_per_layer", c.perLayerVocabSize, c.layers * c.perLayerHidden,
                     &m_perLayerEmbed, error) ||
         !bindMatrix("per_layer_model_projection", c.layers * c.perLayerHidden, c.hiddenSize,
                     &m_perLayerModelProjection, error) ||
         !bindVector("per_layer_projection_norm", c.perLayerHidden, &m_perLayerProjectionNorm, error)))
        return false;
    // Sized once before binding, so each layer is filled where it stays.
    m_layers.resize(std::size_t(c.layers));
    for (std::int64_t layer = 0; layer < c.layers; ++layer) {
        if (!bindLayer(layer, error))
            return false;
    }
    // Anything under "language_model." that nothing bound or skipped would be left out of the
    // computation without notice, so it fails the load. Tensors outside that prefix are ignored.
    for (const std::string& name : m_weights->names()) {
        if (name.rfind("language_model.", 0) == 0 && !m_bound.count(name)) {
            *error = "the model's tensor " + name + " belongs to a feature that is not supported";
            return false;
        }
    }
    m_embedScale = roundToBf16(float(std::sqrt(double(c.hiddenSize))));
    // Without per-layer inputs this is zero and unused, as step() then leaves perLayerInputs()
    // out.
    m_perLayerEmbedScale = roundToBf16(float(std::sqrt(double(c.perLayerHidden))));
    return true;
}

// Matrices are given as outputs × inputs. The && chains stop at the first tensor that fails, so
// `error` names that one.
bool GemmaModel::bindLayer(std::int64_t index, std::string* error) {
    const GemmaConfig& c = m_config;
    Layer& l = m_layers[std::size_t(index)];
    const std::string p = "layers." + std::to_string(index) + ".";
    const std::int64_t hidden = c.hiddenSize;
    const std::int64_t headDim = c.headDimOf(index);
    const std::int64_t kv = c.kvHeadsOf(index) * headDim;
    const std::int64_t mlp = c.mlpWidths[std::size_t(index)];
    bool ok = bindVector(p + "input_layernorm", hidden, &l.inputNorm, error) &&
              bindVector(p + "post_attention_layernorm", hidden, &l.postAttentionNorm, error) &&
              bindVector(p + "pre_feedforward_layernorm", hidden, &l.preFeedforwardNorm, error) &&
              bindVector(p + "post_feedforward_layernorm", hidden, &l.postFeedforwardNorm, error) &&
              bindVector(p + "self_attn.q_norm", headDim, &l.qNorm, error) &&
              bindMatrix(p + "self_attn.q_proj", c.heads * headDim, hidden, &l.q, error) &&
              bindMatrix(p + "self_attn.o_proj", hidden, c.heads * headDim, &l.o, error) &&
              bindMatrix(p + "mlp.gate_proj", mlp, hidden, &l.gate, error) &&
              bindMatrix(p + "mlp.up_proj", mlp, hidden, &l.up, error) &&
              bindMatrix(p + "mlp.down_proj", hidden, mlp, &l.down, error);
    if (ok && c.sharesKv(index)) {
        // Sharing layers may still carry projections of their own, which they never use.
        for (const char* name : {"self_attn.k_proj", "self_attn.v_proj"}) {
            for (const char* part : {".weight", ".scales", ".biases"})
                skip(p + name + part);
        }
        // Marked as known, so that the check for unknown tensors in bind() lets it pass.
        skip(p + "self_attn.k_norm.weight");
    } else if (ok) {
        ok = bindVector(p + "self_attn.k_norm", headDim, &l.kNorm, error) &&
             bindMatrix(p + "self_attn.k_proj", kv, hidden, &l.k, error) &&
             bindMatrix(p + "self_attn.v_proj", kv, hidden, &l.v, error);
    }
    if (ok && c.perLayerHidden > 0)
        ok = bindMatrix(p + "per_layer_input_gate", c.perLayerHidden, hidden, &l.perLayerGate, error) &&
             bindMatrix(p + "per_layer_projection", hidden, c.perLayerHidden, &l.perLayerProjection, error) &&
             bindVector(p + "post_per_layer_input_norm", hidden, &l.postPerLayerNorm, error);
    return ok;
}

// A ".scales" tensor beside the weight decides the form: with it the matrix stays quantised and
// points into the weight files, without it the weight is converted to floats held in `owned`.
// Exactly one of `quantized` and `values` is set on success, and apply() and row() choose their
// kernel by that.
bool GemmaModel::bindMatrix(const std::string& name, std::int64_t rows, std::int64_t columns, Matrix* matrix,
                            std::string* error) {
    const std::string full = m_prefix + name;
    const SafeTensor* weight = m_weights->find(full + ".weight");
    if (!weight) {
        *error = "the model lacks the tensor " + full + ".weight";
        return false;
    }
    m_bound.insert(full + ".weight");
    m_weightBytes += weight->bytes;
    matrix->rows = rows;
    matrix->columns = columns;
    const SafeTensor* scales = m_weights->find(full + ".scales");
    if (!scales) {
        // The shape is compared first, so a tensor of the wrong size is refused before its floats
        // are converted.
        if (weight->shape != std::vector<std::int64_t>{rows, columns} || !toFloats(*weight, &matrix->owned)) {
            *error = full + ".weight is not a float matrix of " + shapeText(rows, columns);
            return false;
        }
        // Points into the matrix's own vector; a copied Matrix would still point into the floats
        // of the one it came from.
        matrix->values = matrix->owned.data();
        // Comes on top of the tensor's own bytes, since the converted floats exist beside the
        // file's data.
        m_weightBytes += matrix->owned.size() * sizeof(float);
        return true;
    }
    const SafeTensor* biases = m_weights->find(full + ".biases");
    m_bound.insert(full + ".scales");
    m_bound.insert(full + ".biases");
    std::string why;
    std::optional<QuantizedMatrix> q;
    // The checks run left to right, so missing biases or a shape without two dimensions never
    // reach the accesses below. `why` is filled only when the shapes get as far as fromShapes().
    if (biases && weight->dtype == SafeDtype::U32 && scales->dtype == SafeDtype::BF16 &&
        biases->dtype == SafeDtype::BF16 && weight->shape.size() == 2 && scales->shape.size() == 2 &&
        biases->shape == scales->shape)
        q = QuantizedMatrix::fromShapes(weight->shape[0], weight->shape[1], scales->shape[0],
                                        scales->shape[1], m_config.groupSize, &why);
    // The shapes may describe a sound quantised matrix that still has the wrong size for this
    // place, so rows and columns are compared with the configuration's.
    if (!q || q->rows != rows || q->columns != columns) {
        *error = full + " is not a 4- or 8-bit matrix of " + shapeText(rows, columns) +
                 (why.empty() ? "" : ": ") + why;
        return false;
    }
    m_weightBytes += scales->bytes + biases->bytes;
    // These point into the data of m_weights, which the model owns and has to keep for as long as
    // it runs.
    q->words = reinterpret_cast<const std::uint32_t*>(weight->data);
    q->scales = reinterpret_cast<const std::uint16_t*>(scales->data);
    q->biases = reinterpret_cast<const std::uint16_t*>(biases->data);
    matrix->quantized = q;
    return true;
}

bool GemmaModel::bindVector(const std::string& name, std::int64_t size, std::vector<float>* values,
                            std::string* error) {
    const std::string full = m_prefix + name + ".weight";
    const SafeTensor* tensor = m_weights->find(full);
    if (!tensor) {
        *error = "the model lacks the tensor " + full;
        return false;
    }
    m_bound.insert(full);
    // Only a one-dimensional tensor of exactly this length passes; {1, size} is refused.
    if (tensor->shape != std::vector<std::int64_t>{size} || !toFloats(*tensor, values)) {
        *error = full + " is not a float vector of " + std::to_string(size);
        return false;
    }
    m_weightBytes += tensor->bytes + values->size() * sizeof(float);
    return true;
}

// Accepts a tensor without reading it or counting its bytes; one that is absent is no error.
void GemmaModel::skip(const std::string& name) {
    if (m_weights->find(m_prefix + name))
        m_bound.insert(m_prefix + name);
}

// All checks come before the first step, so a refused call leaves the session as it was. The
// logits returned belong to the session: the next call overwrites them, and they end with it.
const std::vector<float>* GemmaModel::forward(Session& session, const std::vector<std::int32_t>& tokens,
                                              std::string* error) const {
    for (std::int32_t token : tokens) {
        if (token < 0 || token >= m_config.vocabSize) {
            *error = "the token " + std::to_string(token) + " is outside the vocabulary";
            return nullptr;
        }
    }
    if (tokens.empty()) {
        *error = "no tokens to run";
        return nullptr;
    }
    if (session.m_position + std::int64_t(tokens.size()) > m_config.maxPositions) {
        *error = "the prompt does not fit the model's context of " + std::to_string(m_config.maxPositions) +
                 " tokens";
        return nullptr;
    }
    // 1200 tokens run as 512, 512 and 176. Each step writes the logits, and those of the last one
    // remain.
    for (std::size_t begin = 0; begin < tokens.size(); begin += kPrefillStep)
        step(session, tokens.data() + begin,
             std::min<std::int64_t>(kPrefillStep, std::int64_t(tokens.size() - begin)));
    return &session.m_logits;
}

// The order matters: perLayerInputs() reads the embeddings that embed() leaves in X, the layers
// add to X in turn, and output() reads its last row. The position stays that of the step's first
// token until everything has run.
void GemmaModel::step(Session& session, const std::int32_t* tokens, std::int64_t n) const {
    embed(session, tokens, n);
    if (m_config.perLayerHidden > 0)
        perLayerInputs(session, tokens, n);
    for (std::int64_t index = 0; index < m_config.layers; ++index)
        layer(session, index, n);
    output(session, n);
    session.m_position += n;
}

void GemmaModel::embed(Session& session, const std::int32_t* tokens, std::int64_t n) const {
    const std::int64_t hidden = m_config.hiddenSize;
    std::vector<float>& x = session.buffer(X);
    x.resize(std::size_t(n * hidden));
    for (std::int64_t i = 0; i < n; ++i) {
        // forward() has checked the token against the vocabulary, so the row exists.
        row(m_embed, tokens[i], x.data() + i * hidden);
        for (std::int64_t c = 0; c < hidden; ++c)
            x[std::size_t(i * hidden + c)] *= m_embedScale;
    }
}

// Each layer's extra input: the token's own per-layer embedding plus a normed projection of its
// main embedding, the two averaged in norm (÷√2).
void GemmaModel::perLayerInputs(Session& session, const std::int32_t* tokens, std::int64_t n) const {
    // The result is laid out by token, then layer, then width, so that layer() can pick its own
    // slice.
    const std::int64_t width = m_config.layers * m_config.perLayerHidden;
    std::vector<float>& inputs = session.buffer(PerLayer);
    std::vector<float>& embedded = session.buffer(PerLayerRow);
    inputs.resize(std::size_t(n * width));
    embedded.resize(std::size_t(width));
    apply(m_perLayerModelProjection, session.buffer(X).data(), n, inputs.data());
    const float projectionScale = float(1.0 / std::sqrt(double(m_config.hiddenSize)));
    for (float& value : inputs)
        value *= projectionScale;
    // Each layer's slice of each token is normed by itself, hence n × layers rows.
    rmsNorm(inputs.data(), n * m_config.layers, m_config.perLayerHidden, m_perLayerProjectionNorm.data(),
            m_config.rmsEpsilon);
    const float half = float(1.0 / std::sqrt(2.0));
    for (std::int64_t i = 0; i < n; ++i) {
        float* out = inputs.data() + i * width;
        // The per-layer vocabulary may be smaller than the main one; tokens past its end get
        // zeros, leaving only the projected part.
        if (tokens[i] < m_config.perLayerVocabSize)
            row(m_perLayerEmbed, tokens[i], embedded.data());
        else
            std::fill(embedded.begin(), embedded.end(), 0.0f);
        for (std::int64_t c = 0; c < width; ++c)
            out[c] = (out[c] + embedded[std::size_t(c)] * m_perLayerEmbedScale) * half;
    }
}

// Three blocks in turn, each normed, computed into Out, normed again and added to X: attention,
// the gated MLP and, where configured, the per-layer input. X is not resized here, so the pointer
// into it holds throughout.
void GemmaModel::layer(Session& session, std::int64_t index, std::int64_t n) const {
    const GemmaConfig& c = m_config;
    const Layer& l = m_layers[std::size_t(index)];
    const std::int64_t hidden = c.hiddenSize;
    const std::int64_t headDim = c.headDimOf(index);
    const std::int64_t kvHeads = c.kvHeadsOf(index);
    const std::int64_t mlp = c.mlpWidths[std::size_t(index)];
    float* x = session.buffer(X).data();
    std::vector<float>& normed = session.buffer(Normed);
    std::vector<float>& queries = session.buffer(Queries);
    std::vector<float>& out = session.buffer(Out);
    // The norm works in place, so it gets a copy; X itself has to stay unnormed for the sum at the
    // end of the block.
    normed.assign(x, x + n * hidden);
    rmsNorm(normed.data(), n, hidden, l.inputNorm.data(), c.rmsEpsilon);
    queries.resize(std::size_t(n * c.heads * headDim));
    std::vector<float>& keys = session.buffer(Keys);
    std::vector<float>& values = session.buffer(Values);
    if (c.sharesKv(index)) {
        apply({{&l.q, queries.data()}}, normed.data(), n);
    } else {
        keys.resize(std::size_t(n * kvHeads * headDim));
        values.resize(keys.size());
        // Handed over together, so a single token's three products can run as one job of the pool.
        apply({{&l.q, queries.data()}, {&l.k, keys.data()}, {&l.v, values.data()}}, normed.data(), n);
    }
    // Normed per head, and before the rotation. Queries and keys are rotated; values are only
    // normed, without a weight.
    rmsNorm(queries.data(), n * c.heads, headDim, l.qNorm.data(), c.rmsEpsilon);
    rope(queries.data(), n, c.heads, headDim, index, session.m_position);
    if (!c.sharesKv(index)) {
        rmsNorm(keys.data(), n * kvHeads, headDim, l.kNorm.data(), c.rmsEpsilon);
        rmsNorm(values.data(), n * kvHeads, headDim, nullptr, c.rmsEpsilon);
        rope(keys.data(), n, kvHeads, headDim, index, session.m_position);
        Session::Cache& cache = session.m_caches[std::size_t(index)];
        const std::int64_t end = session.m_position + n;
        const std::int64_t slots = cache.ring ? std::min(end, cache.ring) : end;
        const std::int64_t stride = kvHeads * headDim;
        // Growing keeps the rows already stored, and the slot count never shrinks, as the position
        // only advances.
        cache.keys.resize(std::size_t(slots * stride));
        cache.values.resize(std::size_t(slots * stride));
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t position = session.m_position + i;
            // With a ring of 1023, position 1023 takes slot 0 again and position 1500 slot 477.
            // attend() works out the same mapping backwards.
            const std::int64_t slot = cache.ring ? position % cache.ring : position;
            std::copy_n(keys.data() + i * stride, stride, cache.keys.data() + slot * stride);
            std::copy_n(values.data() + i * stride, stride, cache.values.data() + slot * stride);
        }
    }
    // Comes after the cache is written, because a token also attends to itself and to earlier
    // tokens of its own step.
    attend(session, index, n);
    out.resize(std::size_t(n * hidden));
    apply(l.o, session.buffer(Attended).data(), n, out.data());
    rmsNorm(out.data(), n, hidden, l.postAttentionNorm.data(), c.rmsEpsilon);
    add(x, out.data(), out.size());

    // Taken anew from X, which now includes the attention's output.
    normed.assign(x, x + n * hidden);
    rmsNorm(normed.data(), n, hidden, l.preFeedforwardNorm.data(), c.rmsEpsilon);
    std::vector<float>& gate = session.buffer(Gate);
    std::vector<float>& up = session.buffer(Up);
    gate.resize(std::size_t(n * mlp));
    up.resize(gate.size());
    apply({{&l.gate, gate.data()}, {&l.up, up.data()}}, normed.data(), n);
    // The result lands in Gate, which the down projection reads next.
    geluGate(gate.data(), up.data(), std::int64_t(gate.size()));
    apply(l.down, gate.data(), n, out.data());
    rmsNorm(out.data(), n, hidden, l.postFeedforwardNorm.data(), c.rmsEpsilon);
    add(x, out.data(), out.size());

    if (c.perLayerHidden > 0) {
        const std::int64_t width = c.perLayerHidden;
        std::vector<float>& gated = session.buffer(PerLayerRow);
        gated.resize(std::size_t(n * width));
        apply(l.perLayerGate, x, n, gated.data());
        const float* inputs = session.buffer(PerLayer).data();
        // Token 2 in layer 3 of 35, at a width of 256, starts at (2·35 + 3)·256 = 18688.
        for (std::int64_t i = 0; i < n; ++i)
            geluGate(gated.data() + i * width, inputs + (i * c.layers + index) * width, width);
        apply(l.perLayerProjection, gated.data(), n, out.data());
        rmsNorm(out.data(), n, hidden, l.postPerLayerNorm.data(), c.rmsEpsilon);
        add(x, out.data(), out.size());
    }
}

// Attention with scale 1 (queries and keys are normed) over the cache of the layer's key-value
// source: causal, and within the window on sliding layers. Heads are split among the threads.
void GemmaModel::attend(Session& session, std::int64_t index, std::int64_t n) const {
    const GemmaConfig& c = m_config;
    // The cache is walked with this layer's head sizes and masked by this layer's type, so both
    // have to match those of the source layer. The source must also have run earlier in the same
    // step.
    const Session::Cache& cache = session.m_caches[std::size_t(c.kvSource(index))];
    const std::int64_t headDim = c.headDimOf(index);
    const std::int64_t kvHeads = c.kvHeadsOf(index);
    // Query heads per key-value head: 8 heads over 2 make groups of 4, and head 5 reads key-value
    // head 1.
    const std::int64_t group = c.heads / kvHeads;
    const std::int64_t first = session.m_position;
    const std::int64_t end = first + n;
    const std::int64_t slots = cache.ring ? std::min(end, cache.ring) : end;
    const std::int64_t window =
        c.layerTypes[std::size_t(index)] == GemmaConfig::LayerType::Sliding ? c.slidingWindow : 0;
    // The latest position written to each slot. With a ring of 4 and 6 positions so far, slots 0
    // to 3 hold 4, 5, 2 and 3. As there are never more slots than positions, the division never
    // sees a negative number.
    std::vector<std::int64_t> slotPosition(static_cast<std::size_t>(slots));
    for (std::int64_t s = 0; s < slots; ++s)
        slotPosition[std::size_t(s)] = cache.ring ? s + cache.ring * ((end - 1 - s) / cache.ring) : s;
    const float* queries = session.buffer(Queries).data();
    std::vector<float>& attended = session.buffer(Attended);
    attended.resize(std::size_t(n * c.heads * headDim));
    const int queryStride = int(c.heads * headDim);
    const int kvStride = int(kvHeads * headDim);
    // A few slots of one token are quicker on the calling thread than a wake-up of the others.
    const std::int64_t grain = n * slots * headDim < 65536 ? c.heads : 1;
    // Each head writes its own columns of Attended, so the pieces need no lock. One token over 200
    // slots with a head size of 256 gives 51200, under the threshold, so the grain covers all
    // heads.
    m_pool->parallelFor(c.heads, grain, [&](std::int64_t begin, std::int64_t stop) {
        // Each piece has its own scores, which is why sessionBytes() counts them per thread.
        std::vector<float> scores;
        for (std::int64_t h = begin; h < stop;) {
            const std::int64_t kv = h / group;
            // Rows of one product: for one token the heads that share a key-value head, else the tokens.
            const std::int64_t heads = n == 1 ? std::min(stop, (kv + 1) * group) - h : 1;
            // With groups of 4 and a piece of heads 2 to 7, a single token first takes heads 2 and
            // 3, then 4 to 7. With several tokens each round takes one head, a row per token.
            const std::int64_t rows = n == 1 ? heads : n;
            const int rowStride = n == 1 ? int(headDim) : queryStride;
            scores.resize(std::size_t(rows * slots));
            m_blas->multiplyTransposed(int(rows), int(slots), int(headDim), queries + h * headDim, rowStride,
                                       cache.keys.data() + kv * headDim, kvStride, 0.0f, scores.data(),
                                       int(slots));
            for (std::int64_t i = 0; i < rows; ++i) {
                const std::int64_t position = first + (n == 1 ? 0 : i);
                float* row = scores.data() + i * slots;
                float largest = -std::numeric_limits<float>::infinity();
                for (std::int64_t s = 0; s < slots; ++s) {
                    const std::int64_t p = slotPosition[std::size_t(s)];
                    // Hides later tokens and those a full window back: with a window of 512,
                    // position 600 sees 89 to 600. The ring holds older positions too, for the
                    // step's earlier tokens, so the window has to be checked here as well.
                    if (p > position || (window && position - p >= window))
                        row[s] = -std::numeric_limits<float>::infinity();
                    largest = std::max(largest, row[s]);
                }
                double sum = 0.0;
                for (std::int64_t s = 0; s < slots; ++s) {
                    // Subtracting the largest score keeps the exponential at 1 or below, so it
                    // cannot overflow, and hidden slots become 0. A token's own slot is never
                    // hidden, so finite scores give a sum of at least 1.
                    row[s] = std::exp(row[s] - largest);
                    sum += row[s];
                }
                for (std::int64_t s = 0; s < slots; ++s)
                    row[s] = float(row[s] / sum);
            }
            m_blas->multiply(int(rows), int(headDim), int(slots), scores.data(), int(slots),
                             cache.values.data() + kv * headDim, kvStride, 0.0f,
                             attended.data() + h * headDim, rowStride);
            // Moves past the heads just done; the loop header has no step of its own.
            h += heads;
        }
    });
}

void GemmaModel::output(Session& session, std::int64_t n) const {
    const std::int64_t hidden = m_config.hiddenSize;
    std::vector<float>& last = session.buffer(Normed);
    // Only the step's last token is turned into logits; the other rows of X have served through
    // the caches.
    const float* x = session.buffer(X).data() + (n - 1) * hidden;
    last.assign(x, x + hidden);
    rmsNorm(last.data(), 1, hidden, m_finalNorm.data(), m_config.rmsEpsilon);
    session.m_logits.resize(std::size_t(m_config.vocabSize));
    float* logits = session.m_logits.data();
    const float cap = float(m_config.finalSoftcap);
    auto capRange = [&](std::int64_t begin, std::int64_t end) { softcap(logits + begin, end - begin, cap); };
    // A cap of zero or less means the logits stay as they are. In each branch the embedding matrix
    // doubles as the output projection, giving one logit per vocabulary row.
    if (m_config.finalSoftcap <= 0.0) {
        apply(m_embed, last.data(), 1, logits);
    } else if (m_embed.quantized) {
        // Each piece of the largest product is capped while it is still in cache.
        quantizedMatVec(*m_pool, *m_embed.quantized, last.data(), logits,
                        [&](std::size_t, std::int64_t begin, std::int64_t end) { capRange(begin, end); });
    } else {
        apply(m_embed, last.data(), 1, logits);
        // The cap works on each logit alone, so the vocabulary can be split at any point.
        m_pool->parallelFor(m_config.vocabSize, 4096, capRange);
    }
}

// Reads n rows of m.columns floats and writes n rows of m.rows. A single token takes the mat-vec
// kernels, several tokens the matrix product; y must already have its size.
void GemmaModel::apply(const Matrix& m, const float* x, std::int64_t n, float* y) const {
    if (m.quantized && n == 1)
        quantizedMatVec(*m_pool, *m.quantized, x, y);
    else if (m.quantized)
        quantizedMatMul(*m_pool, *m_blas, *m.quantized, x, n, y);
    else if (n == 1)
        floatMatVec(*m_pool, m.values, x, y, m.rows, m.columns);
    else
        floatMatMul(*m_pool, *m_blas, m.values, x, y, m.rows, m.columns, n);
}

void GemmaModel::apply(const std::vector<std::pair<const Matrix*, float*>>& products, const float* x,
                       std::int64_t n) const {
    const bool quantized = std::all_of(products.begin(), products.end(),
                                       [](const auto& p) { return p.first->quantized.has_value(); });
    // Only a single token with all matrices quantised is run as one job; otherwise the products
    // follow one another.
    if (n != 1 || !quantized) {
        for (const auto& [m, y] : products)
            apply(*m, x, n, y);
        return;
    }
    std::vector<MatVec> job;
    for (const auto& [m, y] : products)
        job.push_back({&*m->quantized, x, y});
    // All entries read the same input, so each needs an output that overlaps neither it nor the
    // others.
    quantizedMatVecs(*m_pool, job);
}

// Writes m.columns floats. The index is not checked here: forward() and perLayerInputs() compare
// the token with the vocabulary size first.
void GemmaModel::row(const Matrix& m, std::int64_t index, float* out) const {
    if (m.quantized)
        dequantizeRows(*m.quantized, index, index + 1, out);
    else
        std::copy_n(m.values + index * m.columns, m.columns, out);
}

// Pairs (j, j + headDim/2) turn by position·θ^(−2j/headDim) for the layer type's rotary pairs.
void GemmaModel::rope(float* x, std::int64_t n, std::int64_t heads, std::int64_t headDim, std::int64_t layer,
                      std::int64_t position) const {
    const GemmaConfig::Rope& r = m_config.ropeOf(layer);
    const std::int64_t half = headDim / 2;
    for (std::int64_t i = 0; i < n; ++i) {
        // Pairs from rotaryPairs up to half the head size stay unturned. More pairs than that half
        // would reach into the next head.
        for (std::int64_t j = 0; j < r.rotaryPairs; ++j) {
            // At position 3 with θ = 10000 and a head size of 8, pair 1 turns by 3·10000^(−0.25) =
            // 0.3. The angle is the same for all heads, so it is worked out once per token and
            // pair.
            const double angle = double(position + i) * std::pow(r.theta, -2.0 * double(j) / double(headDim));
            const float cosine = float(std::cos(angle));
            const float sine = float(std::sin(angle));
            for (std::int64_t h = 0; h < heads; ++h) {
                float* v = x + (i * heads + h) * headDim;
                // Both old values are kept, since each of the two results needs both.
                const float a = v[j];
                const float b = v[j + half];
                v[j] = a * cosine - b * sine;
                v[j + half] = b * cosine + a * sine;
            }
        }
    }
}
