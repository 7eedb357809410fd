/*
 * Turns text into token ids and ids back into text, using a byte-pair-encoding model read from a
 * JSON tokenizer file. Loading fills the vocabulary, its inverse by id, the ranked merges, the
 * added tokens and the normalizer and decoder steps, and refuses settings it does not carry out.
 * Encoding cuts the raw text at added tokens, normalizes the stretches between them, merges their
 * characters by rank and maps the resulting symbols to ids. Decoding looks the pieces up by id and
 * runs the decoder steps over them in file order. The const methods rely on the bounds that
 * loading has checked, so they index by id without checking again.
 */
#include "ml/tokenizer/BpeTokenizer.h"

#include "ml/config/JsonFile.h"

#include <algorithm>
#include <cstdio>
#include <queue>

using nlohmann::json;

namespace {

// Real vocabularies hold a few hundred thousand pieces in a file of some tens of MB.
constexpr std::size_t kMaxFileBytes = 256u * 1024 * 1024;
// Also bounds the ids: an accepted id is below this, so it fits in 32 bits.
constexpr std::size_t kMaxVocabulary = 4u * 1024 * 1024;
// Decoders strip a space or two.
constexpr int kMaxStrip = 1 << 16;

// Returns false so that a check can set the message and leave in one statement; `error` must not
// be null.
bool fail(std::string* error, std::string message) {
    *error = std::move(message);
    return false;
}

// An absent key, a value that is no string and an object that is no object all give the empty
// string, so callers cannot tell these apart and treat empty as "not set".
std::string stringAt(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A flag that is `fallback` when absent or null; nothing when it is of another type.
std::optional<bool> flagAt(const json& object, const char* key, bool fallback) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    return it->is_boolean() ? std::optional<bool>(it->get<bool>()) : std::nullopt;
}

// A count from 0 to `max` that is 0 when absent or null; nothing when it is anything else.
std::optional<int> countAt(const json& object, const char* key, int max) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return 0;
    // The sign and range are checked on the 64-bit value before the cast to int below. A number
    // held as unsigned is compared as unsigned too, since beyond the signed range its signed
    // reading is not its value.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > max ||
        (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(max)))
        return std::nullopt;
    return int(it->get<std::int64_t>());
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern is found at every position, so with a non-empty replacement the loop below
    // would insert text without end.
    if (from.empty())
        return;
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again: "a" to "aa" turns "aa" into "aaaa" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The length in bytes of the character a lead byte announces: 0xc3 gives 2, 0xe2 gives 3. A
// continuation byte or another byte that leads nothing gives 1, never 0, so loops that step by
// this length always advance.
std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xe)
        return 3;
    if ((lead >> 3) == 0x1e)
        return 4;
    return 1;
}

// A merge written as "left right" or as ["left", "right"].
bool mergePieces(const json& merge, std::string* left, std::string* right) {
    if (merge.is_string()) {
        const std::string& pair = merge.get_ref<const std::string&>();
        // The first space divides the pair, so "a b" gives "a" and "b"; pieces that hold a space
        // themselves need the array form.
        const std::size_t space = pair.find(' ');
        if (space == std::string::npos)
            return false;
        *left = pair.substr(0, space);
        *right = pair.substr(space + 1);
        return true;
    }
    if (!merge.is_array() || merge.size() != 2 || !merge[0].is_string() || !merge[1].is_string())
        return false;
    *left = merge[0].get<std::string>();
    *right = merge[1].get<std::string>();
    return true;
}

// An added token as listed: an id of -1 where it has none that is a whole number.
struct PendingToken {
    std::string content;
    std::int64_t id;
    // Nothing when the file's value is neither a boolean nor null; `read` turns that into an error
    // once parsing is over.
    std::optional<bool> special;
};

// The length of the left piece keeps equal concatenations apart: "a" with "bc" gives "1:abc",
// while "ab" with "c" gives "2:abc". Building and looking up merges must both go through this key.
std::string mergeKey(const std::string& left, const std::string& right) {
    return std::to_string(left.size()) + ':' + left + right;
}

// "<0x41>" names the byte 0x41; anything else is no byte piece.
std::optional<unsigned char> bytePiece(const std::string& piece) {
    unsigned value = 0;
    char end = 0;
    // The size is tested first, so the accesses at offsets 3 and 5 stay inside the piece. For
    // "<0x41>" the scan reads 41 as hexadecimal and then '>', which makes two conversions and the
    // byte 65.
    if (piece.size() != 6 || piece.compare(0, 3, "<0x") != 0 || piece[5] != '>' ||
        std::sscanf(piece.c_str() + 3, "%2x%c", &value, &end) != 2 || end != '>')
        return std::nullopt;
    return static_cast<unsigned char>(value);
}

bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8Length(lead);
        // A length of 1 for a byte of 0x80 or more means that it cannot lead a character. The
        // second test refuses a character cut off by the end, such as 0xc3 alone, and keeps the
        // loop below within the text.
        if ((length == 1 && lead >= 0x80) || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace

std::unique_ptr<BpeTokenizer> BpeTokenizer::load(const std::string& path, std::string* error) {
    const std::optional<std::string> text = readBoundedFile(path, kMaxFileBytes, error);
    if (!text)
        return nullptr;
    std::unique_ptr<BpeTokenizer> tokenizer(new BpeTokenizer);
    // A tokenizer that fails midway may be partly filled; it is destroyed here and the caller gets
    // null, with the path put before the message.
    if (!tokenizer->read(*text, error)) {
        *error = path + ": " + *error;
        return nullptr;
    }
    return tokenizer;
}

// The stream callbacks collect vocabulary, merges and added tokens while parsing runs; the checks
// after it work on what was collected and consult the parsed document for the remaining settings.
// Faults found in a callback are only recorded, as flags or as marker values, and reported later.
bool BpeTokenizer::read(const std::string& text, std::string* error) {
    // The vocabulary, the merges and the added tokens are read as they are parsed: a document of
    // them would take many times the file. Their faults are told in the order of the checks below.
    std::int32_t rank = 0;
    bool vocabularyTooLarge = false;
    bool mergeMalformed = false;
    std::vector<PendingToken> pending;
    const std::vector<JsonStream> streams = {
        {{"model", "vocab"},
         false,
         [&] {
             // Starting afresh drops the entries and the fault of an earlier list, so only the
             // last one counts.
             m_vocabulary.clear();
             vocabularyTooLarge = false;
         },
         [&](std::string piece, json id) {
             // A piece already present is let through even at the limit, because it replaces an
             // entry and does not make the map grow.
             if (m_vocabulary.size() >= kMaxVocabulary && !m_vocabulary.count(piece)) {
                 vocabularyTooLarge = true;
                 return;
             }
             // A later entry of the same piece replaces the earlier, as in a document.
             const bool valid = id.is_number_integer() && id.get<std::int64_t>() >= 0 &&
                                id.get<std::int64_t>() < std::int64_t(kMaxVocabulary);
             // A bad id is stored as -1, which the check of ids below refuses. The range test
             // comes before the narrowing to 32 bits, so no value wraps into a valid id.
             m_vocabulary.insert_or_assign(std::move(piece), valid ? id.get<std::int32_t>() : -1);
         }},
        {{"model", "merges"},
         true,
         [&] {
             m_merges.clear();
             rank = 0;
             mergeMalformed = false;
         },
         [&](std::string, json merge) {
             std::string left, right;
             if (!mergePieces(merge, &left, &right)) {
                 mergeMalformed = true;
                 return;
             }
             // A pair listed twice keeps its first, lower rank, since `emplace` leaves an existing
             // entry alone. The counter still advances, which is harmless because ranks are only
             // compared.
             m_merges.emplace(mergeKey(left, right), Merge{rank++, left + right});
         }},
        {{"added_tokens"},
         true,
         [&] { pending.clear(); },
         [&](std::string, json token) {
             const auto id = token.find("id");
             // An entry that is not an object yields an empty content and the id -1, which the
             // check of added tokens refuses.
             pending.push_back({stringAt(token, "content"),
                                id != token.end() && id->is_number_integer() ? id->get<std::int64_t>() : -1,
                                flagAt(token, "special", false)});
         }},
    };
    const std::optional<json> parsed = parseBoundedJson(text, error, streams);
    if (!parsed)
        return false;
    const json& root = *parsed;
    if (!root.is_object())
        return fail(error, "not a JSON object");
    const auto model = root.find("model");
    if (model == root.end() || !model->is_object() || stringAt(*model, "type") != "BPE")
        return fail(
            error, "the tokenizer model is not BPE (" +
                       (model != root.end() && model->is_object() ? stringAt(*model, "type") : "none") + ")");
    if (!stringAt(*model, "continuing_subword_prefix").empty() ||
        !stringAt(*model, "end_of_word_suffix").empty())
        return fail(error, "word prefixes and suffixes are not supported");
    // Any value other than null is refused, a dropout of 0 included.
    if (model->contains("dropout") && !(*model)["dropout"].is_null())
        return fail(error, "BPE dropout is not supported");
    const auto vocabulary = model->find("vocab");
    if (vocabulary == model->end() || !vocabulary->is_object() || vocabularyTooLarge)
        return fail(error, "the vocabulary is missing or too large");
    // With n pieces, ids that lie in 0 to n-1 and do not repeat must fill every slot, so
    // `m_pieces` becomes the exact inverse of the vocabulary. Three pieces with ids 0, 2 and 2
    // fail at the second 2, and an id of 3 fails the range.
    m_pieces.assign(m_vocabulary.size(), std::string());
    std::vector<bool> seen(m_pieces.size(), false);
    for (const auto& [piece, id] : m_vocabulary) {
        if (id < 0 || std::size_t(id) >= m_pieces.size() || seen[std::size_t(id)])
            return fail(error, "the vocabulary's ids are not 0 to its size, once each");
        seen[std::size_t(id)] = true;
        m_pieces[std::size_t(id)] = piece;
    }
    const auto merges = model->find("merges");
    if (merges == model->end() || !merges->is_array())
        return fail(error, "the merges are missing");
    if (mergeMalformed)
        return fail(error, "a merge is not two pieces");
    const std::optional<bool> byteFallback = flagAt(*model, "byte_fallback", false);
    const std::optional<bool> fuseUnknown = flagAt(*model, "fuse_unk", false);
    if (!byteFallback || !fuseUnknown)
        return fail(error,
                    std::string(byteFallback ? "fuse_unk" : "byte_fallback") + " is not true or false");
    m_byteFallback = *byteFallback;
    m_fuseUnknown = *fuseUnknown;
    const std::string unknown = stringAt(*model, "unk_token");
    // Without an unknown token `m_unknown` stays unset, and `encodeSymbol` leaves out what it
    // cannot express.
    if (!unknown.empty()) {
        if (!m_vocabulary.count(unknown))
            return fail(error, "the unknown token is not in the vocabulary");
        m_unknown = m_vocabulary.at(unknown);
    }
    if (m_byteFallback) {
        // The table exists only with byte fallback on, so it must not be indexed without testing
        // the flag first. A byte without a piece keeps -1; if two pieces name the same byte, the
        // one with the higher id wins.
        m_byteIds.assign(256, -1);
        for (std::size_t id = 0; id < m_pieces.size(); ++id) {
            if (const auto byte = bytePiece(m_pieces[id]))
                m_byteIds[*byte] = std::int32_t(id);
        }
    }
    m_special.assign(m_pieces.size(), false);
    if (root.contains("added_tokens") && root["added_tokens"].is_array()) {
        m_added.reserve(pending.size());
        for (PendingToken& token : pending) {
            // A non-empty content is needed for the first-byte table below and for `encode` to
            // move past a match. The id must be one of the vocabulary's, since it indexes
            // `m_special` and later `m_pieces`.
            if (token.content.empty() || token.id < 0 || token.id >= std::int64_t(m_pieces.size()))
                return fail(error, "an added token is malformed or outside the vocabulary");
            if (!token.special)
                return fail(error,
                            "the added token " + token.content + " has a special that is not true or false");
            // The content's first byte has to be read before the content is moved into `m_added`
            // below.
            m_addedStarts[static_cast<unsigned char>(token.content[0])] = true;
            m_special[std::size_t(token.id)] = *token.special;
            m_added.push_back({std::move(token.content), std::int32_t(token.id), *token.special});
        }
    }
    // In byte order, so that the tokens a text starts with lie side by side; of equal texts the first
    // listed stays first.
    std::stable_sort(m_added.begin(), m_added.end(),
                     [](const AddedToken& a, const AddedToken& b) { return a.content < b.content; });
    const auto preTokenizer = root.find("pre_tokenizer");
    // Any pre-tokenizer other than null is refused, since `encode` divides text at added tokens
    // and nowhere else.
    if (preTokenizer != root.end() && !preTokenizer->is_null())
        return fail(error, "the pre-tokenizer " + stringAt(*preTokenizer, "type") + " is not supported");
    const auto normalizer = root.find("normalizer");
    if (normalizer != root.end() && !normalizer->is_null() && !readNormalizer(&*normalizer, error))
        return false;
    const auto decoder = root.find("decoder");
    if (decoder != root.end() && !decoder->is_null() && !readDecoder(&*decoder, error))
        return false;
    return true;
}

// `node` must point to a json value. A Sequence is flattened by recursion, so nested steps end up
// in `m_normalizer` in the order they are written.
bool BpeTokenizer::readNormalizer(const void* node, std::string* error) {
    const json& step = *static_cast<const json*>(node);
    const std::string type = stringAt(step, "type");
    if (type == "Sequence" && step.contains("normalizers") && step["normalizers"].is_array()) {
        for (const json& inner : step["normalizers"]) {
            if (!readNormalizer(&inner, error))
                return false;
        }
        return true;
    }
    // Only a literal pattern is taken; a pattern of another kind passes on to the failure at the
    // end.
    if (type == "Replace" && step.contains("pattern") && step["pattern"].is_object() &&
        step["pattern"].contains("String")) {
        m_normalizer.push_back(
            {Step::Kind::Replace, stringAt(step["pattern"], "String"), stringAt(step, "content")});
        return true;
    }
    if (type == "Prepend") {
        m_normalizer.push_back({Step::Kind::Prepend, {}, stringAt(step, "prepend")});
        return true;
    }
    return fail(error, "the normalizer " + type + " is not supported");
}

// Works as `readNormalizer` does, with the steps going to `m_decoder`; `node` must again point to
// a json value.
bool BpeTokenizer::readDecoder(const void* node, std::string* error) {
    const json& step = *static_cast<const json*>(node);
    const std::string type = stringAt(step, "type");
    if (type == "Sequence" && step.contains("decoders") && step["decoders"].is_array()) {
        for (const json& inner : step["decoders"]) {
            if (!readDecoder(&inner, error))
                return false;
        }
        return true;
    }
    if (type == "Replace" && step.contains("pattern") && step["pattern"].is_object() &&
        step["pattern"].contains("String")) {
        m_decoder.push_back(
            {Step::Kind::Replace, stringAt(step["pattern"], "String"), stringAt(step, "content")});
        return true;
    }
    if (type == "ByteFallback" || type == "Fuse") {
        m_decoder.push_back({type == "Fuse" ? Step::Kind::Fuse : Step::Kind::ByteFallback, {}, {}});
        return true;
    }
    if (type == "Strip") {
        const std::optional<int> start = countAt(step, "start", kMaxStrip);
        const std::optional<int> stop = countAt(step, "stop", kMaxStrip);
        // The message names the first count at fault: if `start` was read, it must be `stop`.
        if (!start || !stop)
            return fail(error, "the Strip decoder's " + std::string(start ? "stop" : "start") +
                                   " is not a count from 0 to " + std::to_string(kMaxStrip));
        m_decoder.push_back({Step::Kind::Strip, stringAt(step, "content"), {}, *start, *stop});
        return true;
    }
    return fail(error, "the decoder " + type + " is not supported");
}

// Steps see the result of those before them. With Prepend "_" and then Replace " " by "_", the
// text "a b" becomes "_a b" and then "_a_b". `encodeSegment` calls this for each plain stretch, so
// a prefix is also put on the text that follows an added token.
std::string BpeTokenizer::normalize(std::string_view text) const {
    std::string result(text);
    for (const Step& step : m_normalizer) {
        if (step.kind == Step::Kind::Prepend)
            result = step.to + result;
        else
            replaceAll(result, step.from, step.to);
    }
    return result;
}

std::vector<std::int32_t> BpeTokenizer::encode(std::string_view text) const {
    std::vector<std::int32_t> ids;
    std::size_t plainStart = 0;
    for (std::size_t at = 0; at < text.size();) {
        // The first-byte table spares the binary search wherever no added token can begin. The
        // match is made on the raw text, before normalization.
        const AddedToken* found =
            m_addedStarts[static_cast<unsigned char>(text[at])] ? longestAddedAt(text.substr(at)) : nullptr;
        if (!found) {
            ++at;
            continue;
        }
        // An empty stretch, as between two adjacent added tokens, must be skipped: a Prepend step
        // would otherwise make tokens out of nothing. With an added "</s>", "ab</s>c" gives the
        // ids of "ab", the token's id and then the ids of "c".
        if (at > plainStart)
            encodeSegment(text.substr(plainStart, at - plainStart), ids);
        ids.push_back(found->id);
        at += found->content.size();
        plainStart = at;
    }
    if (plainStart < text.size())
        encodeSegment(text.substr(plainStart), ids);
    return ids;
}

// The longest added token `text` starts with: the tokens sharing the text's first k bytes narrow
// byte by byte by binary search, so a position costs the match's length times log(tokens).
const BpeTokenizer::AddedToken* BpeTokenizer::longestAddedAt(std::string_view text) const {
    auto first = m_added.begin();
    auto last = m_added.end();
    const AddedToken* found = nullptr;
    for (std::size_t k = 0; k < text.size() && first != last; ++k) {
        // Bytes are compared unsigned because that is how std::string orders them; a signed
        // comparison would disagree with the sort from 0x80 on and break the binary search.
        const auto byte = static_cast<unsigned char>(text[k]);
        // Within [first, last) the tokens of length k come first, then the rest by their byte k.
        first = std::partition_point(first, last, [k, byte](const AddedToken& token) {
            return token.content.size() <= k || static_cast<unsigned char>(token.content[k]) < byte;
        });
        // Tokens of length k were passed over by the search above, so byte k exists in all that
        // are left.
        last = std::partition_point(first, last, [k, byte](const AddedToken& token) {
            return static_cast<unsigned char>(token.content[k]) == byte;
        });
        // A token that ends here sorts before its extensions, so looking at the first is enough.
        // The search goes on for a longer match: with "<a>" and "<a>b", the text "<a>c" records
        // "<a>" at k = 2, finds no token at k = 3 and returns "<a>".
        if (first != last && first->content.size() == k + 1)
            found = &*first;
    }
    return found;
}

const BpeTokenizer::Merge* BpeTokenizer::findMerge(const std::string& left, const std::string& right) const {
    const auto it = m_merges.find(mergeKey(left, right));
    return it == m_merges.end() ? nullptr : &it->second;
}

void BpeTokenizer::encodeSegment(std::string_view raw, std::vector<std::int32_t>& ids) const {
    const std::string text = normalize(raw);
    // Symbols as a linked list over the characters; candidate merges in a queue by (rank, position),
    // checked again when taken since their neighbours may have merged meanwhile.
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < text.size();) {
        // The last character may be cut short, so its length is limited to the bytes that remain.
        const std::size_t length = std::min(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        symbols.emplace_back(text.substr(i, length));
        i += length;
    }
    const std::size_t n = symbols.size();
    // Neighbours are kept as indices, with -1 for none. A symbol keeps the position of its first
    // character, which lets positions order the merges from left to right.
    std::vector<std::ptrdiff_t> previous(n), next(n);
    std::vector<bool> alive(n, true);
    for (std::size_t i = 0; i < n; ++i) {
        previous[i] = std::ptrdiff_t(i) - 1;
        next[i] = i + 1 < n ? std::ptrdiff_t(i + 1) : -1;
    }
    using Candidate = std::tuple<std::int32_t, std::size_t, std::string, std::string>;
    // `std::greater` puts the smallest tuple on top: the lowest rank first and, among equal ranks,
    // the leftmost position.
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    // Queues the pair that starts at `left` if a merge exists for it. The two texts are stored
    // along with it, so that a later change to either symbol can be noticed.
    auto offer = [&](std::ptrdiff_t left) {
        if (left < 0 || next[std::size_t(left)] < 0)
            return;
        const std::string& a = symbols[std::size_t(left)];
        const std::string& b = symbols[std::size_t(next[std::size_t(left)])];
        if (const Merge* merge = findMerge(a, b))
            queue.emplace(merge->rank, std::size_t(left), a, b);
    };
    for (std::size_t i = 0; i + 1 < n; ++i)
        offer(std::ptrdiff_t(i));
    while (!queue.empty()) {
        // The candidate is copied, since `pop` destroys the element that `top` refers to.
        const auto [rank, left, a, b] = queue.top();
        queue.pop();
        const std::ptrdiff_t right = next[left];
        // With merges "a b" at rank 0 and "b c" at rank 1, "abc" queues both. The first makes "ab"
        // and kills position 1, so the second is dropped here when its turn comes. The test for a
        // right neighbour must precede its use as an index.
        if (!alive[left] || right < 0 || symbols[left] != a || symbols[std::size_t(right)] != b)
            continue;
        symbols[left] = a + b;
        alive[std::size_t(right)] = false;
        // The left symbol takes over the link of the right one, and the symbol after them must
        // point back to the left; otherwise the dead position would be offered again.
        next[left] = next[std::size_t(right)];
        if (next[left] >= 0)
            previous[std::size_t(next[left])] = std::ptrdiff_t(left);
        // Only the pairs on either side of the new symbol have changed, so only these need to be
        // offered.
        offer(previous[left]);
        offer(std::ptrdiff_t(left));
    }
    // A merge always kills its right-hand symbol, so position 0 stays alive and the walk can start
    // there; an empty text has no position 0 and yields nothing.
    for (std::ptrdiff_t i = n ? 0 : -1; i >= 0; i = next[std::size_t(i)])
        encodeSymbol(symbols[std::size_t(i)], ids);
}

void BpeTokenizer::encodeSymbol(const std::string& symbol, std::vector<std::int32_t>& ids) const {
    if (const auto it = m_vocabulary.find(symbol); it != m_vocabulary.end()) {
        ids.push_back(it->second);
        return;
    }
    // Bytes are used only if every byte of the symbol has a piece, so a character is never half
    // spelled. An "é" missing from the vocabulary becomes the ids of <0xC3> and <0xA9>.
    if (m_byteFallback && std::all_of(symbol.begin(), symbol.end(), [this](char c) {
            return m_byteIds[static_cast<unsigned char>(c)] >= 0;
        })) {
        for (char c : symbol)
            ids.push_back(m_byteIds[static_cast<unsigned char>(c)]);
        return;
    }
    if (!m_unknown)
        return;
    // With fusing on, three unknown symbols in a row give a single unknown id.
    if (m_fuseUnknown && !ids.empty() && ids.back() == *m_unknown)
        return;
    ids.push_back(*m_unknown);
}

std::string BpeTokenizer::decode(const std::vector<std::int32_t>& ids, bool skipSpecial) const {
    std::vector<std::string> tokens;
    for (std::int32_t id : ids) {
        // Ids outside the vocabulary are left out without an error; that test comes first so the
        // index into `m_special` is within bounds.
        if (id < 0 || std::size_t(id) >= m_pieces.size() || (skipSpecial && m_special[std::size_t(id)]))
            continue;
        tokens.push_back(m_pieces[std::size_t(id)]);
    }
    // The order matters because Fuse turns the list into one text. With Replace "_" by " ", Fuse
    // and Strip of one leading " ", the pieces "_Hello" and "_world" give "Hello world"; a Strip
    // placed before Fuse would take the space from both.
    for (const Step& step : m_decoder) {
        switch (step.kind) {
        case Step::Kind::Replace:
            for (std::string& token : tokens)
                replaceAll(token, step.from, step.to);
            break;
        // `readDecoder` adds no Prepend step, so there is nothing to do here.
        case Step::Kind::Prepend:
            break;
        case Step::Kind::ByteFallback: {
            // Runs of byte pieces become the text they spell, or one U+FFFD per byte when that is no UTF-8.
            std::vector<std::string> decoded;
            std::string bytes;
            std::size_t run = 0;
            // Ends the current run of bytes, judged as a whole: <0xC3> and <0xA9> give "é", while
            // <0x41> and <0xC3> give two U+FFFD, because the cut-off second character spoils the
            // run.
            auto flush = [&] {
                if (run == 0)
                    return;
                if (validUtf8(bytes))
                    decoded.push_back(bytes);
                else
                    for (std::size_t k = 0; k < run; ++k)
                        decoded.emplace_back("\xef\xbf\xbd");
                bytes.clear();
                run = 0;
            };
            for (const std::string& token : tokens) {
                if (const auto byte = bytePiece(token)) {
                    bytes += char(*byte);
                    ++run;
                    continue;
                }
                // Pending bytes must go out before the ordinary token that follows them, to keep
                // the order of the text.
                flush();
                decoded.push_back(token);
            }
            // A run that reaches the end of the tokens has no later token to end it.
            flush();
            tokens = std::move(decoded);
            break;
        }
        case Step::Kind::Fuse: {
            std::string joined;
            for (const std::string& token : tokens)
                joined += token;
            // Leaves exactly one token, an empty one if there were none.
            tokens.assign(1, joined);
            break;
        }
        case Step::Kind::Strip:
            for (std::string& token : tokens) {
                for (int k = 0; k < step.start && token.compare(0, step.from.size(), step.from) == 0 &&
                                !step.from.empty();
                     ++k)
                    token.erase(0, step.from.size());
                // The end is trimmed from what the front left over. The size test keeps the
                // subtraction from wrapping round when the token is shorter than the text to
                // strip.
                for (int k = 0;
                     k < step.stop && token.size() >= step.from.size() && !step.from.empty() &&
                     token.compare(token.size() - step.from.size(), step.from.size(), step.from) == 0;
                     ++k)
                    token.erase(token.size() - step.from.size());
            }
            break;
        }
    }
    std::string text;
    for (const std::string& token : tokens)
        text += token;
    return text;
}

// Looks for the piece exactly as the vocabulary spells it, with no normalization.
std::optional<std::int32_t> BpeTokenizer::tokenId(const std::string& token) const {
    const auto it = m_vocabulary.find(token);
    return it == m_vocabulary.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
}

// Gives the piece as stored, with no decoder step applied, and an empty string for an id outside
// the vocabulary.
std::string BpeTokenizer::tokenText(std::int32_t id) const {
    return id >= 0 && std::size_t(id) < m_pieces.size() ? m_pieces[std::size_t(id)] : std::string();
}
