#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A byte-pair tokenizer read from a `tokenizer.json` in the SentencePiece style: added tokens are
// matched whole first, spaces become "▁", adjacent symbols merge by rank, and a symbol outside the
// vocabulary falls back to its UTF-8 bytes. Any model or step it does not know fails the load.
class BpeTokenizer {
public:
    // Nothing, with `error` set, when the file cannot be read or uses an unknown model or step.
    static std::unique_ptr<BpeTokenizer> load(const std::string& path, std::string* error);

    std::vector<std::int32_t> encode(std::string_view text) const;
    std::string decode(const std::vector<std::int32_t>& ids, bool skipSpecial) const;
    std::optional<std::int32_t> tokenId(const std::string& token) const;
    std::string tokenText(std::int32_t id) const;
    std::size_t vocabularySize() const { return m_pieces.size(); }

private:
    struct Merge {
        std::int32_t rank;
        std::string merged;
    };
    struct AddedToken {
        std::string content;
        std::int32_t id;
        bool special;
    };

    BpeTokenizer() = default;
    bool read(const std::string& text, std::string* error);
    std::string normalize(std::string_view text) const;
    void encodeSegment(std::string_view text, std::vector<std::int32_t>& ids) const;
    void encodeSymbol(const std::string& symbol, std::vector<std::int32_t>& ids) const;
    const Merge* findMerge(const std::string& left, const std::string& right) const;
    const AddedToken* longestAddedAt(std::string_view text) const;

    std::unordered_map<std::string, std::int32_t> m_vocabulary;
    std::vector<std::string> m_pieces;
    std::unordered_map<std::string, Merge> m_merges;
    std::vector<AddedToken> m_added;
    // The first bytes of the added tokens: most positions of a text start none.
    std::array<bool, 256> m_addedStarts{};
    std::vector<bool> m_special;
    std::optional<std::int32_t> m_unknown;
    std::vector<std::int32_t> m_byteIds;
    bool m_byteFallback = false;
    bool m_fuseUnknown = false;
    // A normalizer or decoder step as tokenizer.json names it.
    struct Step {
        enum class Kind { Replace, Prepend, ByteFallback, Fuse, Strip } kind;
        std::string from;
        std::string to;
        int start = 0;
        int stop = 0;
    };
    bool readNormalizer(const void* json, std::string* error);
    bool readDecoder(const void* json, std::string* error);

    std::vector<Step> m_normalizer;
    std::vector<Step> m_decoder;
};
