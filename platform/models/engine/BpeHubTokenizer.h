#pragma once

#include "platform/models/HubTokenizer.h"

#include <memory>

class BpeTokenizer;

// A model folder's tokenizer on our byte-pair reader, with the special-token texts of its
// tokenizer_config.json. Chat prompts are laid out by our own gemma4 layout whenever the folder
// ships a chat template; the template itself is never run.
class BpeHubTokenizer : public HubTokenizer {
public:
    struct Specials {
        std::optional<QString> bos;
        std::optional<QString> eos;
        std::optional<QString> unknown;
        bool addBos = false;
    };

    BpeHubTokenizer(std::unique_ptr<BpeTokenizer> tokenizer, Specials specials, bool hasChatTemplate);
    ~BpeHubTokenizer() override;

    QList<int> encode(const QString& text, bool addSpecialTokens) const override;
    QString decode(const QList<int>& tokens, bool skipSpecialTokens) const override;
    std::optional<int> tokenToId(const QString& token) const override;
    std::optional<QString> idToToken(int id) const override;
    std::optional<QString> bosToken() const override { return m_specials.bos; }
    std::optional<QString> eosToken() const override { return m_specials.eos; }
    std::optional<QString> unknownToken() const override { return m_specials.unknown; }
    Templated applyChatTemplate(const QList<Message>& messages, const QVariantList& tools,
                                const QVariantMap& context) const override;

private:
    std::unique_ptr<BpeTokenizer> m_tokenizer;
    Specials m_specials;
    bool m_hasChatTemplate;
};
