#pragma once

#include "ml/chat/ChatMessage.h"

#include <string>
#include <vector>

// The gemma4 chat layout written out in code: a repository's template file only tells that the model
// was tuned for chat; it is never run.
class ChatTemplate {
public:
    // The special tokens the layout needs, each one token of the model's tokenizer.
    static const std::vector<std::string>& tokens();

    // Whether the folder holds a chat template: chat_template.jinja, chat_template.json, or a
    // "chat_template" in tokenizer_config.json.
    static bool present(const std::string& folder);

    // The prompt of the messages, with the model's turn opened and thinking off.
    static std::string gemma4(const std::vector<ChatMessage>& messages);
};
