#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// A recording as the speech model takes it: mono 16-kHz float samples, read a piece at a time so
// that a long meeting never sits in memory whole. Any format libsndfile reads; channels are
// averaged and other rates resampled.
class SpeechAudio {
public:
    static constexpr int kRate = 16000;

    // Nothing, with `error` set, when the file cannot be opened as audio.
    static std::unique_ptr<SpeechAudio> open(const std::string& path, std::string* error);
    ~SpeechAudio();
    SpeechAudio(const SpeechAudio&) = delete;
    SpeechAudio& operator=(const SpeechAudio&) = delete;

    // The next `count` samples, fewer at the end of the file, none after it. False, with `error`
    // set, when reading or resampling fails.
    bool read(std::size_t count, std::vector<float>* samples, std::string* error);

private:
    SpeechAudio(void* file, int channels, int rate, void* resampler);
    // Decodes until `count` samples are ready or the file has ended.
    bool fill(std::size_t count, std::string* error);
    bool resample(const float* input, long frames, bool last, std::string* error);

    void* m_file;      // SNDFILE
    void* m_resampler; // SRC_STATE; null at 16 kHz
    int m_channels;
    double m_ratio;
    bool m_ended = false;
    std::vector<float> m_ready;
};
