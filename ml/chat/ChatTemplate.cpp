/*
 * Builds the prompt text in the model's turn format and tells whether a model folder brings a chat
 * template, which is only looked for and not interpreted.
 */
#include "ml/chat/ChatTemplate.h"

#include "ml/config/JsonConfig.h"

#include <filesystem>

namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

const std::vector<std::string>& ChatTemplate::tokens() {
    static const std::vector<std::string> names = {"<bos>", "<|turn>", "<turn|>"};
    return names;
}

bool ChatTemplate::present(const std::string& folder) {
    const std::filesystem::path base(folder);
    std::error_code error;
    // With an error code given, a missing folder or file reads as false instead of throwing.
    if (std::filesystem::is_regular_file(base / "chat_template.jinja", error) ||
        std::filesystem::is_regular_file(base / "chat_template.json", error))
        return true;
    std::string failure;
    const std::optional<JsonConfig> config =
        JsonConfig::load((base / "tokenizer_config.json").string(), &failure);
    // A config that cannot be loaded counts as having no template.
    return config && config->has("chat_template");
}

std::string ChatTemplate::gemma4(const std::vector<ChatMessage>& messages) {
    std::string prompt = "<bos>";
    for (const ChatMessage& message : messages) {
        prompt += message.role == ChatMessage::Role::System ? "<|turn>system\n" : "<|turn>user\n";
        prompt += trimmed(message.text) + "<turn|>\n";
    }
    // The open model turn makes the model continue with its reply: a user text " Hi " gives
    // <bos><|turn>user, Hi<turn|> and <|turn>model, each ending in a newline.
    return prompt + "<|turn>model\n";
}
