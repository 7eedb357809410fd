/*
 * Adapts a shared HubTokenizer to the ModelTokenizer interface. The calls pass straight through,
 * except that applyChatTemplate() also has to convert messages and errors between the two sides
 * and so is defined in the source file.
 */
#pragma once

#include "platform/models/ChatRuntime.h"
#include "platform/models/HubTokenizer.h"

#include <memory>

// The runtime's tokenizer, forwarding every operation to the loader's tokenizer; a model without a
// chat template reports the runtime's own error for it.
class TokenizerBridge : public ModelTokenizer {
public:
    // Precondition: upstream is not null, since the methods dereference it without a check.
    explicit TokenizerBridge(std::shared_ptr<HubTokenizer> upstream)
        : m_upstream(std::move(upstream)) {}

    QList<int> encode(const QString& text, bool addSpecialTokens) const override {
        return m_upstream->encode(text, addSpecialTokens);
    }
    QString decode(const QList<int>& tokens, bool skipSpecialTokens) const override {
        return m_upstream->decode(tokens, skipSpecialTokens);
    }
    std::optional<int> tokenToId(const QString& token) const override { return m_upstream->tokenToId(token); }
    std::optional<QString> idToToken(int id) const override { return m_upstream->idToToken(id); }
    std::optional<QString> bosToken() const override { return m_upstream->bosToken(); }
    std::optional<QString> eosToken() const override { return m_upstream->eosToken(); }
    std::optional<QString> unknownToken() const override { return m_upstream->unknownToken(); }
    Templated applyChatTemplate(const QList<Message>& messages, const QVariantList& tools,
                                const QVariantMap& context) const override;

private:
    // Shared ownership keeps the loader's tokenizer alive for as long as the bridge is in use.
    std::shared_ptr<HubTokenizer> m_upstream;
};
