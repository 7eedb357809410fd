/*
 * Declares the abstract seams between an on-device chat model and its host. Both download and load
 * receive a configuration and the host's downloader; load also receives a tokenizer loader and
 * hands back a shared container, which then answers prompts. The host's objects are passed by
 * reference, so they must live at least until the call returns.
 */
#pragma once

#include "platform/models/ModelResult.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The on-device chat-model runtime and the interfaces it asks its host to supply: a downloader, a
// tokenizer loader and a tokenizer. Every call blocks; callers run it on a worker.
namespace ChatRuntimeTypes {

using Progress = std::function<void(double)>;

struct ModelConfiguration {
    QString repository;
    // Filled in beforehand, so a configuration that sets just the repository still names a
    // revision.
    QString revision = QStringLiteral("main");
    QString defaultPrompt;
    QStringList extraEndOfSequenceTokens;
};

struct GenerationParameters {
    double temperature = 0.3;
    double topP = 1.0;
    int topK = 0;
    double minP = 0.0;
    // Left empty, a penalty stays distinct from zero, which matters because a neutral repetition
    // penalty is usually 1, while a neutral presence or frequency penalty is 0.
    std::optional<double> repetitionPenalty;
    std::optional<double> presencePenalty;
    std::optional<double> frequencyPenalty;
    int penaltyContextSize = 20;
    std::optional<int> maxTokens;
    std::optional<int> maxKVSize;
    std::optional<int> kvBits;
    int kvGroupSize = 64;
    int quantizedKVStart = 0;
    int prefillStepSize = 512;
};

} // namespace ChatRuntimeTypes

class ModelDownloader {
public:
    virtual ~ModelDownloader() = default;
    // An empty progress function throws when called, so an implementation has to test it first.
    // The revision is optional here, though the configuration's is a plain string.
    virtual ModelResult<QString> download(const QString& repository, const std::optional<QString>& revision,
                                          const QStringList& patterns, bool useLatest,
                                          const ChatRuntimeTypes::Progress& progress) = 0;
};

class ModelTokenizer {
public:
    struct Message {
        QString role;
        QString content;
    };
    // Success is the default, so a result with tokens alone counts as good. Look at the error
    // before the tokens: an empty list does not by itself tell a failure from an empty prompt.
    enum class Error { none, missingChatTemplate, other };
    struct Templated {
        QList<int> tokens;
        Error error = Error::none;
        QString description;
    };

    virtual ~ModelTokenizer() = default;
    virtual QList<int> encode(const QString& text, bool addSpecialTokens) const = 0;
    virtual QString decode(const QList<int>& tokens, bool skipSpecialTokens) const = 0;
    // An empty optional means no id, as 0 can be a real token's id.
    virtual std::optional<int> tokenToId(const QString& token) const = 0;
    virtual std::optional<QString> idToToken(int id) const = 0;
    virtual std::optional<QString> bosToken() const = 0;
    virtual std::optional<QString> eosToken() const = 0;
    virtual std::optional<QString> unknownToken() const = 0;
    virtual Templated applyChatTemplate(const QList<Message>& messages, const QVariantList& tools,
                                        const QVariantMap& context) const = 0;
};

class ModelTokenizerLoader {
public:
    virtual ~ModelTokenizerLoader() = default;
    virtual ModelResult<std::shared_ptr<ModelTokenizer>> load(const QString& modelFolder) = 0;
};

// A loaded model: weights, tokenizer and configuration.
class ChatContainer {
public:
    virtual ~ChatContainer() = default;
    // One reply in a fresh conversation.
    virtual ModelResult<QString> respond(const QString& instructions,
                                         const ChatRuntimeTypes::GenerationParameters& parameters,
                                         const QString& prompt) = 0;
};

class ChatRuntime {
public:
    virtual ~ChatRuntime() = default;
    // Fetches what the model needs through the downloader; true on success.
    virtual ModelResult<bool> download(const ChatRuntimeTypes::ModelConfiguration& configuration,
                                       ModelDownloader& downloader,
                                       const ChatRuntimeTypes::Progress& progress) = 0;
    virtual ModelResult<std::shared_ptr<ChatContainer>>
    load(const ChatRuntimeTypes::ModelConfiguration& configuration, ModelDownloader& downloader,
         ModelTokenizerLoader& tokenizers, const ChatRuntimeTypes::Progress& progress) = 0;
    // The count is 64-bit, so a limit of 4 GiB (4294967296), too big for a 32-bit int, still fits.
    virtual void setCacheLimit(qint64 bytes) = 0;
    virtual void clearCache() = 0;
};
