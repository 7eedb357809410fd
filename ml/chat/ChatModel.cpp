/*
 * Joins tokenizer, chat template and model into one call that turns messages into a reply. Loading
 * checks that the parts fit together, and generation encodes the prompt, runs it through the
 * model, samples token by token and decodes the result. Each call has its own session, so nothing
 * of one conversation reaches the next, while scratch memory is shared by the whole process.
 */
#include "ml/chat/ChatModel.h"

#include "ml/chat/ChatTemplate.h"
#include "ml/chat/GemmaModel.h"
#include "ml/chat/ScratchArena.h"
#include "ml/chat/TokenGenerator.h"
#include "ml/tokenizer/BpeTokenizer.h"

const char* const ChatModel::kMissingChatTemplate = "The model has no chat template.";

ChatModel::ChatModel() = default;
ChatModel::~ChatModel() = default;

std::unique_ptr<ChatModel> ChatModel::load(const std::string& folder, std::string* error) {
    std::unique_ptr<ChatModel> model(new ChatModel);
    model->m_tokenizer = BpeTokenizer::load(folder + "/tokenizer.json", error);
    if (!model->m_tokenizer)
        return nullptr;
    // The prompt is built from these markers as text, so a tokenizer without one of them is
    // refused before the weights are loaded.
    for (const std::string& token : ChatTemplate::tokens()) {
        if (!model->m_tokenizer->tokenId(token)) {
            *error = "the tokenizer lacks the chat token " + token;
            return nullptr;
        }
    }
    model->m_model = GemmaModel::load(folder, error);
    if (!model->m_model)
        return nullptr;
    // A missing template does not fail the load; generate() reports it instead.
    model->m_hasTemplate = ChatTemplate::present(folder);
    return model;
}

std::optional<std::string> ChatModel::generate(const std::vector<ChatMessage>& messages, std::uint64_t seed,
                                               std::string* error) {
    if (!m_hasTemplate) {
        *error = kMissingChatTemplate;
        return std::nullopt;
    }
    const std::vector<std::int32_t> prompt = m_tokenizer->encode(ChatTemplate::gemma4(messages));
    // Room for the whole reply is checked first, so that no step can run out of context.
    if (std::int64_t(prompt.size()) + TokenGenerator::kMaxNewTokens > m_model->config().maxPositions) {
        *error =
            "the prompt of " + std::to_string(prompt.size()) + " tokens does not fit the model's context";
        return std::nullopt;
    }
    if (!m_model->fits(std::int64_t(prompt.size()), error))
        return std::nullopt;
    // The whole prompt goes in first, then one new token per step, all through this session, which
    // carries the earlier positions.
    GemmaModel::Session session(*m_model);
    const std::vector<float>* logits = m_model->forward(session, prompt, error);
    if (!logits)
        return std::nullopt;
    TokenGenerator generator(m_model->config().endIds, seed);
    const std::vector<std::int32_t> reply = generator.generate(
        *logits, [&](std::int32_t token) -> const auto& {
            return *m_model->forward(session, {token}, error);
        });
    return m_tokenizer->decode(reply, true);
}

void ChatModel::setCacheLimit(std::size_t bytes) {
    ScratchArena::shared().setLimit(bytes);
}

void ChatModel::clearCache() {
    ScratchArena::shared().clear();
}
