/*
 * Adapts the byte-pair tokenizer to the Qt-typed tokenizer interface: text crosses as UTF-8
 * std::string and ids as 32-bit vectors. The special-token texts are fixed at construction and
 * looked up in the vocabulary when needed. Chat prompts pass through checks on template,
 * vocabulary and roles before they are laid out and encoded.
 */
#include "platform/models/engine/BpeHubTokenizer.h"

#include "ml/chat/ChatTemplate.h"
#include "ml/tokenizer/BpeTokenizer.h"

namespace {

QList<int> toList(const std::vector<std::int32_t>& ids) {
    return QList<int>(ids.begin(), ids.end());
}

} // namespace

BpeHubTokenizer::BpeHubTokenizer(std::unique_ptr<BpeTokenizer> tokenizer, Specials specials,
                                 bool hasChatTemplate)
    : m_tokenizer(std::move(tokenizer))
    , m_specials(std::move(specials))
    , m_hasChatTemplate(hasChatTemplate) {}

// Defined here, where BpeTokenizer is a complete type, as unique_ptr needs to delete it.
BpeHubTokenizer::~BpeHubTokenizer() = default;

QList<int> BpeHubTokenizer::encode(const QString& text, bool addSpecialTokens) const {
    QList<int> ids = toList(m_tokenizer->encode(text.toStdString()));
    // The start token needs the request, the folder's flag and a known text. If its text is not in
    // the vocabulary the ids are returned without it: ids 5, 6 become 2, 5, 6 when the start token
    // has id 2.
    if (addSpecialTokens && m_specials.addBos && m_specials.bos) {
        if (const std::optional<int> bos = tokenToId(*m_specials.bos))
            ids.prepend(*bos);
    }
    return ids;
}

QString BpeHubTokenizer::decode(const QList<int>& tokens, bool skipSpecialTokens) const {
    const std::vector<std::int32_t> ids(tokens.begin(), tokens.end());
    return QString::fromStdString(m_tokenizer->decode(ids, skipSpecialTokens));
}

std::optional<int> BpeHubTokenizer::tokenToId(const QString& token) const {
    return m_tokenizer->tokenId(token.toStdString());
}

std::optional<QString> BpeHubTokenizer::idToToken(int id) const {
    // Valid ids run from 0 to the vocabulary size less one. The sign is tested first because a
    // negative id cast to size_t would become a huge number.
    if (id < 0 || std::size_t(id) >= m_tokenizer->vocabularySize())
        return std::nullopt;
    return QString::fromStdString(m_tokenizer->tokenText(id));
}

HubTokenizer::Templated BpeHubTokenizer::applyChatTemplate(const QList<Message>& messages,
                                                           const QVariantList& /*tools*/,
                                                           const QVariantMap& /*context*/) const {
    if (!m_hasChatTemplate)
        return {{}, TemplateError::missingChatTemplate, QStringLiteral("The model has no chat template.")};
    // The layout writes these tokens as text, so each must have an id of its own before encoding.
    for (const std::string& token : ChatTemplate::tokens()) {
        if (!m_tokenizer->tokenId(token))
            return {
                {},
                TemplateError::other,
                QStringLiteral("The tokenizer lacks the chat token %1.").arg(QString::fromStdString(token))};
    }
    std::vector<ChatMessage> turns;
    for (const Message& message : messages) {
        // Only system and user turns are laid out; one message with another role, such as
        // "assistant", fails the whole prompt.
        if (message.role != QLatin1String("system") && message.role != QLatin1String("user"))
            return {{},
                    TemplateError::other,
                    QStringLiteral("The chat layout has no turn for the role \"%1\".").arg(message.role)};
        turns.push_back(
            {message.role == QLatin1String("system") ? ChatMessage::Role::System : ChatMessage::Role::User,
             message.content.toStdString()});
    }
    // Encodes through the inner tokenizer, not encode(), so no start token is prepended to the
    // layout's text.
    return {toList(m_tokenizer->encode(ChatTemplate::gemma4(turns))), TemplateError::none, {}};
}
