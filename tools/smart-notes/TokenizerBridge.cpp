/*
 * Copies the conversation into the loader tokenizer's message type, lets that tokenizer render the
 * chat template, and translates its error value and tokens back into the runtime's types.
 */
#include "tools/smart-notes/TokenizerBridge.h"

ModelTokenizer::Templated TokenizerBridge::applyChatTemplate(const QList<Message>& messages,
                                                             const QVariantList& tools,
                                                             const QVariantMap& context) const {
    QList<HubTokenizer::Message> upstreamMessages;
    for (const Message& message : messages)
        upstreamMessages.append({message.role, message.content});
    const HubTokenizer::Templated result = m_upstream->applyChatTemplate(upstreamMessages, tools, context);
    switch (result.error) {
    case HubTokenizer::TemplateError::none:
        return {result.tokens, Error::none, {}};
    case HubTokenizer::TemplateError::missingChatTemplate:
        return {{}, Error::missingChatTemplate, QStringLiteral("This model has no chat template.")};
    // Leaves the switch for the return at the end, the one place where the loader's own
    // description is passed on; a missing template gets a fixed text instead.
    case HubTokenizer::TemplateError::other:
        break;
    }
    return {{}, Error::other, result.description};
}
