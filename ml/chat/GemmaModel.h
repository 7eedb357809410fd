#pragma once

#include "ml/config/GemmaConfig.h"
#include "ml/kernels/QuantizedMatrix.h"
#include "ml/safetensors/ModelWeights.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Blas;
class ThreadPool;

// The gemma4 text decoder on the CPU: sliding and full attention layers with their own head sizes
// and rotary embeddings, keys and values shared by the last layers, per-layer input embeddings,
// and the tied output with its soft cap. Weights are read in place from the mapped files, 4- or
// 8-bit where scales sit beside them. A prompt runs in steps of `kPrefillStep` tokens through sgemm
// on dequantised tiles, then one token at a time through the quantised mat-vec. Calls on one model
// share its thread pool: one at a time.
class GemmaModel {
public:
    static constexpr std::int64_t kPrefillStep = 512;

    // The keys and values of one conversation and the buffers of its steps, taken from the
    // process's scratch arena and given back when the session ends.
    class Session {
    public:
        explicit Session(const GemmaModel& model);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        std::int64_t position() const { return m_position; }

    private:
        friend class GemmaModel;
        // Sliding layers keep a ring of the last window−1+kPrefillStep positions; full layers grow.
        struct Cache {
            std::vector<float> keys;
            std::vector<float> values;
            std::int64_t ring = 0; // slots; 0: one per position
        };
        std::vector<float>& buffer(std::size_t index);

        std::vector<Cache> m_caches;
        std::vector<std::vector<float>> m_buffers;
        std::vector<float> m_logits;
        std::int64_t m_position = 0;
    };

    ~GemmaModel();

    // Nothing, with `error` set, when a file is missing or unsound, the configuration names a feature
    // the engine lacks, or a text tensor is missing, of the wrong shape or unknown (named).
    static std::unique_ptr<GemmaModel> load(const std::string& folder, std::string* error);

    const GemmaConfig& config() const { return m_config; }

    // Whether the weights and a conversation of a prompt of `promptTokens` and the longest reply fit
    // the memory this process may use; nothing is allocated for it. `error` tells the need otherwise.
    bool fits(std::int64_t promptTokens, std::string* error) const;

    // Runs `tokens` from the session's position on and answers the logits after the last one.
    // Nothing, with `error` set, when a token is outside the vocabulary or the context is full.
    const std::vector<float>* forward(Session& session, const std::vector<std::int32_t>& tokens,
                                      std::string* error) const;

private:
    // rows outputs × columns inputs: quantised codes, or floats (converted at load unless float32).
    struct Matrix {
        std::int64_t rows = 0;
        std::int64_t columns = 0;
        std::optional<QuantizedMatrix> quantized;
        const float* values = nullptr;
        std::vector<float> owned;
    };
    struct Layer {
        std::vector<float> inputNorm, postAttentionNorm, preFeedforwardNorm, postFeedforwardNorm;
        std::vector<float> qNorm, kNorm, postPerLayerNorm;
        Matrix q, k, v, o, gate, up, down, perLayerGate, perLayerProjection;
    };
    // The step's activations, by index into the session's buffers.
    enum Buffer : std::size_t {
        X,
        Normed,
        Queries,
        Keys,
        Values,
        Attended,
        Out,
        Gate,
        Up,
        PerLayer,
        PerLayerRow,
        Count
    };

    GemmaModel() = default;
    bool bind(std::string* error);
    bool bindLayer(std::int64_t index, std::string* error);
    bool bindMatrix(const std::string& name, std::int64_t rows, std::int64_t columns, Matrix* matrix,
                    std::string* error);
    bool bindVector(const std::string& name, std::int64_t size, std::vector<float>* values,
                    std::string* error);
    void skip(const std::string& name);
    // The key-value caches and step buffers of a conversation with such a prompt.
    std::uint64_t sessionBytes(std::int64_t promptTokens) const;

    void step(Session& session, const std::int32_t* tokens, std::int64_t n) const;
    void embed(Session& session, const std::int32_t* tokens, std::int64_t n) const;
    void perLayerInputs(Session& session, const std::int32_t* tokens, std::int64_t n) const;
    void layer(Session& session, std::int64_t index, std::int64_t n) const;
    void attend(Session& session, std::int64_t index, std::int64_t n) const;
    void output(Session& session, std::int64_t n) const;

    void apply(const Matrix& m, const float* x, std::int64_t n, float* y) const;
    // Products of one input: one job of the pool's for a single token.
    void apply(const std::vector<std::pair<const Matrix*, float*>>& products, const float* x,
               std::int64_t n) const;
    void row(const Matrix& m, std::int64_t index, float* out) const;
    void rope(float* x, std::int64_t n, std::int64_t heads, std::int64_t headDim, std::int64_t layer,
              std::int64_t position) const;

    GemmaConfig m_config;
    std::string m_prefix;
    std::unique_ptr<ModelWeights> m_weights;
    std::set<std::string> m_bound;
    const Blas* m_blas = nullptr;
    std::unique_ptr<ThreadPool> m_pool;
    // Of the mapped tensors the model reads and of the floats it converted them to.
    std::uint64_t m_weightBytes = 0;

    Matrix m_embed;
    Matrix m_perLayerEmbed;
    Matrix m_perLayerModelProjection;
    std::vector<float> m_perLayerProjectionNorm;
    std::vector<float> m_finalNorm;
    std::vector<Layer> m_layers;
    float m_embedScale = 1.0f;
    float m_perLayerEmbedScale = 1.0f;
};
