#pragma once

#include "ml/chat/ChatMessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BpeTokenizer;
class GemmaModel;

// A quantised chat model loaded from a model folder (config.json, tokenizer.json, *.safetensors and
// the repository's chat template file): one reply per call at temperature 0.3, no history kept
// between calls. The weights stay memory-mapped while the object lives. One call at a time.
class ChatModel {
public:
    // The error a folder without a chat template gives when asked for a reply.
    static const char* const kMissingChatTemplate;

    ~ChatModel();
    ChatModel(const ChatModel&) = delete;
    ChatModel& operator=(const ChatModel&) = delete;

    // Nothing, with `error` set, when a file is missing or unsound or the model uses a feature the
    // engine lacks (named in the error).
    static std::unique_ptr<ChatModel> load(const std::string& folder, std::string* error);

    // The reply text (special tokens left out; at most 1,024 new tokens, the text so far at the cap),
    // sampled with `seed`. Nothing, with `error` set, when the folder has no chat template or the
    // prompt does not fit the model's context.
    std::optional<std::string> generate(const std::vector<ChatMessage>& messages, std::uint64_t seed,
                                        std::string* error);

    // The scratch memory (activations, key-value caches) that the process's chat models keep
    // between calls is trimmed to this many bytes after each call.
    static void setCacheLimit(std::size_t bytes);
    // Frees all kept scratch memory and hands it back to the system.
    static void clearCache();

private:
    ChatModel();

    std::unique_ptr<GemmaModel> m_model;
    std::unique_ptr<BpeTokenizer> m_tokenizer;
    bool m_hasTemplate = false;
};
