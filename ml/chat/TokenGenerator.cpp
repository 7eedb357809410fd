/*
 * Samples one token at a time and feeds each back through the caller's step function until an end
 * id or the cap.
 */
#include "ml/chat/TokenGenerator.h"

#include <algorithm>
#include <cmath>

TokenGenerator::TokenGenerator(std::vector<std::int32_t> endIds, std::uint64_t seed)
    : m_endIds(std::move(endIds))
    , m_random(seed) {}

std::int32_t TokenGenerator::sample(const std::vector<float>& logits, float temperature) {
    const auto largest = std::max_element(logits.begin(), logits.end());
    if (temperature <= 0.0f)
        return std::int32_t(largest - logits.begin());
    std::vector<double> weights(logits.size());
    // Subtracting the largest logit makes the top weight exp(0) = 1, so nothing overflows. Logits
    // 5.0 and 4.7 at temperature 0.3 weigh 1 and 0.37, about 73% and 27%.
    for (std::size_t i = 0; i < logits.size(); ++i)
        weights[i] = std::exp(double(logits[i] - *largest) / temperature);
    std::discrete_distribution<std::int32_t> distribution(weights.begin(), weights.end());
    return distribution(m_random);
}

std::vector<std::int32_t> TokenGenerator::generate(const std::vector<float>& first, const Step& step) {
    std::vector<std::int32_t> tokens;
    const std::vector<float>* logits = &first;
    while (int(tokens.size()) < kMaxNewTokens) {
        const std::int32_t token = sample(*logits);
        if (std::find(m_endIds.begin(), m_endIds.end(), token) != m_endIds.end())
            break;
        tokens.push_back(token);
        // Leaves before a step whose logits would never be sampled.
        if (int(tokens.size()) == kMaxNewTokens)
            break;
        logits = &step(token);
    }
    return tokens;
}
