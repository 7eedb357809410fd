#pragma once

#include "ml/config/WhisperConfig.h"
#include "ml/safetensors/ModelWeights.h"
#include "ml/speech/LogMel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Blas;
class ThreadPool;

// The speech model on the CPU: log-mel windows of 30 s through the convolutional front and the
// encoder, then greedy decoding of English transcription without timestamps, one text a window.
// Float32 weights are read in place from the mapped file. One call at a time: the calls share the
// model's thread pool.
class WhisperModel {
public:
    // At most this many tokens are generated for one window.
    static constexpr int kMaxTokens = 224;

    ~WhisperModel();

    // Nothing, with `error` set, when a file is missing or unsound or a tensor lacks its shape.
    static std::unique_ptr<WhisperModel> load(const std::string& folder, std::string* error);

    // One text per 30-s window of 16-kHz mono samples.
    std::vector<std::string> transcribe(const float* samples, std::size_t count) const;

    // The pieces of transcription, exposed for checking against a reference.
    std::vector<float> encode(const std::vector<float>& mel) const;
    // Greedy tokens after the prompt; `firstLogits` (if given) receives the logits of the first step.
    std::vector<std::int32_t> decode(const std::vector<float>& encoded,
                                     std::vector<float>* firstLogits) const;
    std::string text(const std::vector<std::int32_t>& tokens) const;
    const LogMel& logMel() const { return m_logMel; }
    const Blas& blas() const { return *m_blas; }

private:
    struct Linear {
        const float* weight = nullptr;
        const float* bias = nullptr;
        std::int64_t in = 0;
        std::int64_t out = 0;
    };
    struct Norm {
        const float* weight = nullptr;
        const float* bias = nullptr;
    };
    struct Attention {
        Linear q, k, v, out;
    };
    struct Layer {
        Norm selfNorm;
        Attention self;
        Norm crossNorm;
        Attention cross;
        Norm mlpNorm;
        Linear fc1, fc2;
    };

    WhisperModel() = default;
    bool bind(std::string* error);
    const float* tensor(const std::string& name, std::vector<std::int64_t> shape, std::string* error) const;
    bool bindLinear(const std::string& name, std::int64_t in, std::int64_t out, bool bias, Linear* linear,
                    std::string* error) const;
    bool bindNorm(const std::string& name, Norm* norm, std::string* error) const;
    bool bindLayer(const std::string& prefix, bool decoder, Layer* layer, std::string* error) const;
    bool readGeneration(const std::string& path, std::string* error);

    // The encoder's activations for one window, rows of frames.
    struct EncoderBuffers {
        std::unique_ptr<float[]> x, h, q, k, v, a, wide;
    };
    // What a product's rows get after their bias: kept, the activation, or added to what `y` held.
    enum class Then { Store, Gelu, AddTo };

    void linear(const Linear& l, const float* x, std::int64_t n, float* y, Then then = Then::Store) const;
    void finish(const Linear& l, float* y, std::int64_t rows, Then then) const;
    void layerNorm(const Norm& norm, const float* x, std::int64_t n, float* y) const;
    void attend(const float* q, const float* k, const float* v, std::int64_t nq, std::int64_t nk, int heads,
                float scale, float* out) const;
    void encoderLayer(const Layer& layer, EncoderBuffers& b, std::int64_t n) const;
    void neighbours(const float* input, std::int64_t frames, std::int64_t channels, std::int64_t frameStep,
                    std::int64_t channelStep, std::int64_t stride, std::int64_t outFrames,
                    float* columns) const;

    WhisperConfig m_config;
    std::unique_ptr<ModelWeights> m_weights;
    const Blas* m_blas = nullptr;
    std::unique_ptr<ThreadPool> m_pool;
    LogMel m_logMel;
    std::vector<std::int32_t> m_prompt;
    std::vector<std::int32_t> m_suppress;
    std::vector<std::int32_t> m_beginSuppress;
    std::vector<std::string> m_pieces;

    Linear m_conv1, m_conv2;
    const float* m_encoderPositions = nullptr;
    std::vector<Layer> m_encoderLayers;
    Norm m_encoderNorm;
    const float* m_embedTokens = nullptr;
    const float* m_decoderPositions = nullptr;
    std::vector<Layer> m_decoderLayers;
    Norm m_decoderNorm;
};
