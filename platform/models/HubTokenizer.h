#pragma once

#include "platform/models/ModelResult.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// A tokenizer read from a model folder's tokenizer files, as the tokenizer loader makes it.
class HubTokenizer {
public:
    struct Message {
        QString role;
        QString content;
    };
    enum class TemplateError { none, missingChatTemplate, other };
    struct Templated {
        QList<int> tokens;
        TemplateError error = TemplateError::none;
        QString description;
    };

    virtual ~HubTokenizer() = default;
    virtual QList<int> encode(const QString& text, bool addSpecialTokens) const = 0;
    virtual QString decode(const QList<int>& tokens, bool skipSpecialTokens) const = 0;
    virtual std::optional<int> tokenToId(const QString& token) const = 0;
    virtual std::optional<QString> idToToken(int id) const = 0;
    virtual std::optional<QString> bosToken() const = 0;
    virtual std::optional<QString> eosToken() const = 0;
    virtual std::optional<QString> unknownToken() const = 0;
    virtual Templated applyChatTemplate(const QList<Message>& messages, const QVariantList& tools,
                                        const QVariantMap& context) const = 0;
};

// The tokenizer loader: strict refuses a tokenizer class it does not know instead of falling back.
class TokenizerFiles {
public:
    virtual ~TokenizerFiles() = default;
    virtual ModelResult<std::shared_ptr<HubTokenizer>> load(const QString& modelFolder, bool strict) = 0;
};
