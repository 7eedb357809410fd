#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class SpeechAudio;
struct cmd_ln_s;
struct ps_decoder_s;

// PocketSphinx with an acoustic model, a language model and a dictionary, decoding a file as a
// stream: an utterance ends at each pause the decoder's voice detector hears, as its own continuous
// recogniser does, and after a bounded span of speech without one. Used on one thread at a time.
class PocketSphinxDecoder {
public:
    // The decoder's settings, as its own continuous recogniser takes them on its command line.
    static std::vector<std::string> arguments(const std::string& modelDir);
    // The packaged US-English model under `modelDir`; null, with `error` set, when it does not load.
    static std::unique_ptr<PocketSphinxDecoder> load(const std::string& modelDir, std::string* error);
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    struct Word {
        std::string text;
        double start = 0; // seconds from the start of the file
        bool endsUtterance = false;
    };
    // Told after each block: how far into the file decoding has got, in seconds, and the words of
    // the utterances ended so far.
    using Progress = std::function<void(double seconds, const std::vector<Word>& words)>;
    // The recognised words of the whole file, without fillers, in order. Nothing, with `error` set,
    // when reading fails or `stop` answers true (checked between blocks: a stop waits for the final
    // search of one bounded utterance at most).
    std::optional<std::vector<Word>> decode(SpeechAudio& audio, const std::function<bool()>& stop,
                                            const Progress& progress, std::string* error);

private:
    PocketSphinxDecoder(cmd_ln_s* config, ps_decoder_s* decoder, std::set<std::string> fillers);
    // Appends the words of the utterance just ended.
    void collect(std::vector<Word>& words) const;

    cmd_ln_s* m_config;
    ps_decoder_s* m_decoder;
    std::set<std::string> m_fillers; // silence and noise "words" of the acoustic model
    int m_frameRate;
};
