#pragma once

#include <cstddef>
#include <vector>

class Blas;

// The speech model's input as it was trained: 16 kHz samples in windows of 30 s, a 400-point STFT
// with a periodic Hann window every 160 samples (reflect-padded at both ends), power spectra through
// Slaney-scale mel filters with Slaney normalisation, then log10 clamped to 8 below the window's
// peak and scaled as (x + 4) / 4.
class LogMel {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFftSize = 400;
    static constexpr int kHop = 160;
    static constexpr std::size_t kWindowSamples = 30 * kSampleRate;
    static constexpr int kFrames = int(kWindowSamples / kHop);
    static constexpr int kBins = kFftSize / 2 + 1;

    explicit LogMel(int melBins = 80);

    int melBins() const { return m_melBins; }
    // `count` ≤ kWindowSamples samples, padded with silence to 30 s; answers melBins × kFrames values,
    // one mel band after another.
    std::vector<float> window(const Blas& blas, const float* samples, std::size_t count) const;

private:
    int m_melBins;
    std::vector<float> m_filters; // melBins × kBins
    std::vector<float> m_basis;   // kFftSize × 2·kBins: windowed cosines, then windowed sines
};
