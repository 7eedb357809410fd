#include "platform/speech/engine/PocketSphinxDecoder.h"

#include "ml/audio/SpeechAudio.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

constexpr std::size_t kBlockSamples = 4096;
// The longest utterance, in seconds of speech. Talk without a long enough pause would otherwise be
// one utterance whose final search runs only after the whole file is read, can't be stopped, and
// keeps every frame in memory; a bounded one costs seconds, like a streaming recogniser's.
constexpr int kLongestUtterance = 20;

// The first column of the model's noise dictionary: what the decoder may put between words.
std::set<std::string> readFillers(const std::string& path) {
    std::set<std::string> fillers;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string word;
        if (fields >> word)
            fillers.insert(word);
    }
    return fillers;
}

// "read(2)" is the second pronunciation of "read".
std::string withoutVariant(std::string word) {
    if (!word.empty() && word.back() == ')') {
        if (const std::size_t open = word.rfind('('); open != std::string::npos && open > 0)
            word.erase(open);
    }
    return word;
}

void toPcm(const float* samples, std::size_t count, std::int16_t* pcm) {
    for (std::size_t i = 0; i < count; ++i)
        pcm[i] = std::int16_t(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
}

} // namespace

std::vector<std::string> PocketSphinxDecoder::arguments(const std::string& modelDir) {
    // An idle sound server records exact zeros; the noise remover learns its floor from them and then
    // garbles the first words, so it stays off.
    return {"-hmm",          modelDir + "/en-us/en-us",
            "-lm",           modelDir + "/en-us/en-us.lm.bin",
            "-dict",         modelDir + "/en-us/cmudict-en-us.dict",
            "-remove_noise", "no"};
}

std::unique_ptr<PocketSphinxDecoder> PocketSphinxDecoder::load(const std::string& modelDir,
                                                               std::string* error) {
    std::vector<std::string> words = arguments(modelDir);
    // Its own log would go to standard error line by line.
    words.insert(words.end(), {"-logfn", "/dev/null"});
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), int32(argv.size()), argv.data(), TRUE);
    if (!config) {
        *error = "the recogniser's settings were refused";
        return nullptr;
    }
    ps_decoder_t* decoder = ps_init(config);
    if (!decoder) {
        cmd_ln_free_r(config);
        *error = "the English model under " + modelDir + " did not load";
        return nullptr;
    }
    return std::unique_ptr<PocketSphinxDecoder>(
        new PocketSphinxDecoder(config, decoder, readFillers(modelDir + "/en-us/en-us/noisedict")));
}

PocketSphinxDecoder::PocketSphinxDecoder(cmd_ln_t* config, ps_decoder_t* decoder,
                                         std::set<std::string> fillers)
    : m_config(config)
    , m_decoder(decoder)
    , m_fillers(std::move(fillers))
    , m_frameRate(int(cmd_ln_int32_r(config, "-frate"))) {}

PocketSphinxDecoder::~PocketSphinxDecoder() {
    ps_free(m_decoder);
    cmd_ln_free_r(m_config);
}

std::optional<std::vector<PocketSphinxDecoder::Word>>
PocketSphinxDecoder::decode(SpeechAudio& audio, const std::function<bool()>& stop, const Progress& progress,
                            std::string* error) {
    // The model was trained on the reader's rate.
    static_assert(SpeechAudio::kRate == 16000);
    std::vector<Word> words;
    std::vector<float> samples;
    std::vector<std::int16_t> pcm(kBlockSamples);
    // A new stream counts its frames from zero, so the words are timed from this file's start even
    // when the decoder has heard another file before.
    ps_start_stream(m_decoder);
    ps_start_utt(m_decoder);
    bool inUtterance = false;
    std::size_t heard = 0;
    for (;;) {
        if (stop()) {
            ps_end_utt(m_decoder);
            *error = "recognition was cancelled";
            return std::nullopt;
        }
        if (!audio.read(kBlockSamples, &samples, error)) {
            ps_end_utt(m_decoder);
            return std::nullopt;
        }
        if (samples.empty())
            break;
        toPcm(samples.data(), samples.size(), pcm.data());
        ps_process_raw(m_decoder, pcm.data(), samples.size(), FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(m_decoder) != 0;
        if (inSpeech)
            inUtterance = true;
        const bool tooLong = ps_get_n_frames(m_decoder) >= kLongestUtterance * m_frameRate;
        if (inUtterance && (!inSpeech || tooLong)) {
            // A pause, or the longest span of speech: the utterance ends here.
            ps_end_utt(m_decoder);
            collect(words);
            ps_start_utt(m_decoder);
            inUtterance = false;
        }
        heard += samples.size();
        progress(double(heard) / SpeechAudio::kRate, words);
    }
    ps_end_utt(m_decoder);
    if (inUtterance)
        collect(words);
    return words;
}

void PocketSphinxDecoder::collect(std::vector<Word>& words) const {
    const std::size_t before = words.size();
    for (ps_seg_t* segment = ps_seg_iter(m_decoder); segment; segment = ps_seg_next(segment)) {
        const std::string word = ps_seg_word(segment);
        if (m_fillers.count(word))
            continue;
        int first = 0;
        int last = 0;
        ps_seg_frames(segment, &first, &last);
        words.push_back({withoutVariant(word), double(first) / m_frameRate, false});
    }
    if (words.size() > before)
        words.back().endsUtterance = true;
}
