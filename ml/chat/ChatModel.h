#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BpeTokenizer;
class GemmaModel;

// One turn of a conversation as the chat template lays it out.
struct ChatMessage {
    enum class Role { System, User };
    Role role = Role::User;
    std::string text;
};

struct ChatParameters {
    float temperature = 0.3f;
    std::uint64_t seed = 0;
};

// A quantised chat model loaded from a model folder (config.json, tokenizer.json, *.safetensors and
// the repository's chat template file): one reply per call, no history kept between calls. The
// weights stay memory-mapped while the object lives; destroying it unmaps them. One call at a time.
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

    // The reply text (special tokens left out, at most 1,024 new tokens). Nothing, with `error`
    // set, when the folder has no chat template or the prompt does not fit the model's context.
    std::optional<std::string> generate(const std::vector<ChatMessage>& messages,
                                        const ChatParameters& parameters, std::string* error);

    // The scratch memory (activations, key-value caches) kept between calls by every model of the
    // process is trimmed to this many bytes after each call.
    static void setCacheLimit(std::size_t bytes);
    // Frees all kept scratch memory and hands it back to the system.
    static void clearCache();

private:
    ChatModel();

    std::unique_ptr<GemmaModel> m_model;
    std::unique_ptr<BpeTokenizer> m_tokenizer;
    bool m_hasTemplate = false;
};
