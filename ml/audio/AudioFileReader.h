#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Reads a sound file (any format libsndfile knows) as mono samples at a chosen rate: the channels of
// each frame averaged, then resampled. Reads in blocks, so an hour of audio never sits in memory.
class AudioFileReader {
public:
    // Nothing, with `error` set, when the file cannot be opened or the rate is not positive.
    static std::unique_ptr<AudioFileReader> open(const std::string& path, int outputRate, std::string* error);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Up to `max` samples; fewer only at the end of the file (0 there) or after a failure.
    std::size_t read(float* out, std::size_t max);
    // Why the last read came up short, or empty when it reached the end.
    const std::string& error() const { return m_error; }

    // The whole file; nothing, with `error` set, when it cannot be read to its end.
    static std::unique_ptr<std::vector<float>> readAll(const std::string& path, int outputRate,
                                                       std::string* error);

private:
    struct Impl;
    explicit AudioFileReader(std::unique_ptr<Impl> impl);
    // Reads the next block of the file as mono samples; false on a failure.
    bool refill();

    std::unique_ptr<Impl> m_impl;
    std::string m_error;
};
