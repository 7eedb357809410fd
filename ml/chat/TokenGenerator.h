#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

// Turns a chat model's logits into a reply: temperature sampling (no top-k, top-p or min-p cut, no
// penalties), stopping at any end-of-sequence id, and never more than `kMaxNewTokens` new tokens,
// so that a model that never ends cannot keep a summary processing forever.
class TokenGenerator {
public:
    static constexpr int kMaxNewTokens = 1024;
    static constexpr float kTemperature = 0.3f;

    // Logits of the next token after feeding `token`.
    using Step = std::function<const std::vector<float>&(std::int32_t token)>;

    TokenGenerator(std::vector<std::int32_t> endIds, std::uint64_t seed);

    // Draws one id from softmax(logits / temperature); temperature 0 takes the largest.
    std::int32_t sample(const std::vector<float>& logits, float temperature = kTemperature);

    // The new tokens after the prompt's logits `first`, without the end id; at the cap it stops
    // with what it has.
    std::vector<std::int32_t> generate(const std::vector<float>& first, const Step& step);

private:
    std::vector<std::int32_t> m_endIds;
    std::mt19937_64 m_random;
};
