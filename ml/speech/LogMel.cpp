/*
 * Turns up to 30 s of samples into the log-mel matrix the speech model reads. The constructor
 * builds two tables once, the mel filters and the windowed Fourier basis. window() then needs
 * little more than matrix products: frames by basis give the spectrum, its squares give the power,
 * and filters by power give the mel bands. It changes no member and works in local buffers.
 */
#include "ml/speech/LogMel.h"

#include "ml/kernels/Blas.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The Slaney mel scale: linear below 1 kHz, logarithmic above.
double hzToMel(double hz) {
    constexpr double linearStep = 200.0 / 3.0;
    constexpr double logStart = 1000.0 / linearStep;
    // Above mel 15 (1000 Hz), 27 mels multiply the frequency by 6.4, so 6400 Hz is mel 42.
    const double logStep = std::log(6.4) / 27.0;
    return hz < 1000.0 ? hz / linearStep : logStart + std::log(hz / 1000.0) / logStep;
}

double melToHz(double mel) {
    constexpr double linearStep = 200.0 / 3.0;
    constexpr double logStart = 1000.0 / linearStep;
    const double logStep = std::log(6.4) / 27.0;
    return mel < logStart ? mel * linearStep : 1000.0 * std::exp(logStep * (mel - logStart));
}

// Triangles between neighbouring mel points over the FFT bins, each scaled to unit area (Slaney).
std::vector<float> melFilters(int melBins) {
    // Two points more than bands: band m rises from point m to m + 1 and falls to m + 2, so
    // neighbouring bands overlap.
    std::vector<double> points(std::size_t(melBins + 2));
    const double top = hzToMel(LogMel::kSampleRate / 2.0);
    for (int i = 0; i < melBins + 2; ++i)
        points[std::size_t(i)] = melToHz(top * i / (melBins + 1));
    std::vector<float> filters(std::size_t(melBins * LogMel::kBins));
    for (int m = 0; m < melBins; ++m) {
        const double lower = points[std::size_t(m)], centre = points[std::size_t(m + 1)],
                     upper = points[std::size_t(m + 2)];
        // A triangle of this height has the area ½ · width · 2 / width = 1.
        const double norm = 2.0 / (upper - lower);
        for (int k = 0; k < LogMel::kBins; ++k) {
            const double hz = double(k) * LogMel::kSampleRate / LogMel::kFftSize;
            // Outside the triangle one of the two slopes is negative, which the maximum below
            // turns into 0.
            const double rising = (hz - lower) / (centre - lower);
            const double falling = (upper - hz) / (upper - centre);
            filters[std::size_t(m * LogMel::kBins + k)] =
                float(std::max(0.0, std::min(rising, falling)) * norm);
        }
    }
    return filters;
}

} // namespace

LogMel::LogMel(int melBins)
    : m_melBins(melBins)
    , m_filters(melFilters(melBins))
    , m_basis(std::size_t(kFftSize * 2 * kBins)) {
    for (int n = 0; n < kFftSize; ++n) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * n / kFftSize);
        for (int k = 0; k < kBins; ++k) {
            // n·k mod N keeps the angle small, so the table is exact to float precision.
            const double angle = 2.0 * kPi * double((n * k) % kFftSize) / kFftSize;
            m_basis[std::size_t(n * 2 * kBins + k)] = float(hann * std::cos(angle));
            m_basis[std::size_t(n * 2 * kBins + kBins + k)] = float(-hann * std::sin(angle));
        }
    }
}

std::vector<float> LogMel::window(const Blas& blas, const float* samples, std::size_t count) const {
    // Samples past 30 s are ignored; the copy below would overrun the buffer otherwise.
    count = std::min(count, kWindowSamples);
    // Reflect padding of half a frame at both ends of the 30-s window.
    constexpr int pad = kFftSize / 2;
    std::vector<float> padded(kWindowSamples + 2 * pad, 0.0f);
    std::copy(samples, samples + count, padded.begin() + pad);
    // Mirrors around the edge sample without repeating it: padded[200] holds the first sample, and
    // padded[199] takes padded[201].
    for (int i = 0; i < pad; ++i) {
        padded[std::size_t(pad - 1 - i)] = padded[std::size_t(pad + 1 + i)];
        padded[std::size_t(pad + kWindowSamples + i)] = padded[std::size_t(pad + kWindowSamples - 2 - i)];
    }
    // The last frame of the STFT is dropped, as in training: kFrames frames.
    std::vector<float> frames(std::size_t(kFrames) * kFftSize);
    for (int t = 0; t < kFrames; ++t)
        std::copy_n(padded.begin() + std::ptrdiff_t(t) * kHop, kFftSize,
                    frames.begin() + std::ptrdiff_t(t) * kFftSize);
    std::vector<float> spectrum(std::size_t(kFrames) * 2 * kBins);
    blas.multiply(kFrames, 2 * kBins, kFftSize, frames.data(), kFftSize, m_basis.data(), 2 * kBins, 0.0f,
                  spectrum.data(), 2 * kBins);
    std::vector<float> power(std::size_t(kFrames) * kBins);
    for (int t = 0; t < kFrames; ++t) {
        const float* row = spectrum.data() + std::ptrdiff_t(t) * 2 * kBins;
        for (int k = 0; k < kBins; ++k)
            power[std::size_t(t * kBins + k)] = row[k] * row[k] + row[kBins + k] * row[kBins + k];
    }
    std::vector<float> mel(std::size_t(m_melBins) * kFrames);
    // Both operands keep the frequency bins along their rows, so multiplying by the transposed
    // power gives bands × frames.
    blas.multiplyTransposed(m_melBins, kFrames, kBins, m_filters.data(), kBins, power.data(), kBins, 0.0f,
                            mel.data(), kFrames);
    float peak = -INFINITY;
    for (float& v : mel) {
        // The floor keeps the logarithm finite: pure silence gives −10 everywhere, hence (−10 + 4)
        // / 4 = −1.5 below.
        v = std::log10(std::max(v, 1e-10f));
        peak = std::max(peak, v);
    }
    for (float& v : mel)
        v = (std::max(v, peak - 8.0f) + 4.0f) / 4.0f;
    return mel;
}
