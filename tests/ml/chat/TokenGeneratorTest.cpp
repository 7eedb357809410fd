/*
 * Tests TokenGenerator without a model, on logits made by hand. One test checks that sample draws
 * tokens in the proportions the temperature implies and that a seed fixes the sequence. The other
 * drives generate with a callback that stands for the model, recording which tokens are fed back
 * and turning to an end id after a set number of steps.
 */
#include "ml/chat/TokenGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Logits whose softmax at the generator's temperature is `probabilities`.
std::vector<float> logitsFor(const std::vector<double>& probabilities) {
    std::vector<float> logits;
    // Dividing by the temperature gives log(p) back, and its exponentials already sum to 1. Each p
    // must be above 0 for the logarithm to be finite.
    for (double p : probabilities)
        logits.push_back(float(TokenGenerator::kTemperature * std::log(p)));
    return logits;
}

TEST(TokenGenerator, SamplesAtTheTemperatureAndRepeatsWithTheSeed) {
    const std::vector<float> logits = logitsFor({0.5, 0.25, 0.125, 0.125});
    TokenGenerator generator({}, 42);
    std::vector<int> counts(4, 0);
    const int draws = 20000;
    for (int i = 0; i < draws; ++i)
        ++counts[std::size_t(generator.sample(logits))];
    const double expected[] = {0.5, 0.25, 0.125, 0.125};
    // At 20000 draws the standard deviation of a share is at most about 0.0035, so 0.015 leaves
    // room for more than four of them.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(double(counts[i]) / draws, expected[i], 0.015) << "token " << i;
    EXPECT_EQ(generator.sample({0.1f, 3.0f, 2.9f}, 0.0f), 1) << "temperature 0 takes the largest";

    // Makes a new generator per call, so the seed alone decides the sequence.
    auto sequence = [&logits](std::uint64_t seed) {
        TokenGenerator g({}, seed);
        std::vector<std::int32_t> ids;
        for (int i = 0; i < 64; ++i)
            ids.push_back(g.sample(logits));
        return ids;
    };
    EXPECT_EQ(sequence(7), sequence(7));
    EXPECT_NE(sequence(7), sequence(8));
}

TEST(TokenGenerator, StopsAtAnyEndIdOrAtTheCap) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> endIds;
        int endAfter; // the step after which an end id wins; -1: never
        std::size_t length;
    };
    // The winner at the end is id 1 in each case that ends, so {2, 1} passes only if more than the
    // first end id is looked at.
    const Case cases[] = {
        {"first end id", {1, 2}, 5, 5},
        {"second end id", {2, 1}, 5, 5},
        {"end at once", {1}, 0, 0},
        {"never ends", {1}, -1, std::size_t(TokenGenerator::kMaxNewTokens)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Token 3 wins by far, until the model turns to end id 1.
        auto logits = [](std::int32_t winner) {
            // A gap of 80 leaves the other tokens practically no chance, so sampling is as good as
            // fixed.
            std::vector<float> l(6, -40.0f);
            l[std::size_t(winner)] = 40.0f;
            return l;
        };
        std::vector<float> current = logits(c.endAfter == 0 ? 1 : 3);
        int steps = 0;
        std::vector<std::int32_t> fed;
        TokenGenerator generator(c.endIds, 1);
        const std::vector<std::int32_t> reply =
            generator.generate(current, [&](std::int32_t token) -> const std::vector<float>& {
                fed.push_back(token);
                ++steps;
                // With endAfter 5 the fifth fed token brings up the end id: the reply is five 3s
                // and does not contain the end id. The reference returned stays valid because
                // `current` lives outside the callback.
                current = logits(c.endAfter >= 0 && steps >= c.endAfter ? 1 : 3);
                return current;
            });
        EXPECT_EQ(reply.size(), c.length);
        EXPECT_EQ(reply, std::vector<std::int32_t>(c.length, 3));
        // Five tokens are fed for a reply of five that meets an end id, but one fewer than the cap
        // when the reply never ends.
        EXPECT_EQ(fed, std::vector<std::int32_t>(
                           std::size_t(std::max(0, int(c.length) - (c.endAfter < 0 ? 1 : 0))), 3))
            << "each drawn token is fed back, the last one only if more may follow";
    }
}

} // namespace
