/*
 * Runs Gemma chat models: the runtime fetches a model folder, has the host's loader read its
 * tokenizer, loads the weights and hands both to a container that answers prompts. For each reply
 * the container lays out and encodes the prompt, checks that it fits, then feeds the model one
 * sampled token at a time and decodes the result. Replies from one container take turns on its
 * mutex. The cache calls go to static functions of ChatModel, so they are not tied to one runtime
 * or container.
 */
#include "platform/models/engine/GemmaChatRuntime.h"

#include "ml/chat/ChatModel.h"
#include "ml/chat/GemmaModel.h"
#include "ml/chat/TokenGenerator.h"
#include "platform/models/engine/GuardedCall.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <mutex>
#include <random>

namespace {

// Shared by download() and load() through fetch(), so both ask for the same files. A file type
// left out here would be missing when the folder is loaded.
const QStringList kPatterns = {QStringLiteral("*.json"), QStringLiteral("*.safetensors"),
                               QStringLiteral("*.jinja")};

ModelResult<QString> fetch(const ChatRuntimeTypes::ModelConfiguration& configuration,
                           ModelDownloader& downloader, const ChatRuntimeTypes::Progress& progress) {
    return downloader.download(configuration.repository, configuration.revision, kPatterns, false, progress);
}

// A loaded model with the tokenizer the host's loader made for it: the prompt is laid out and
// encoded by the tokenizer, the reply sampled from the model and decoded by the tokenizer again. The
// model answers one call at a time.
class GemmaChatContainer : public ChatContainer {
public:
    GemmaChatContainer(std::unique_ptr<GemmaModel> model, std::shared_ptr<ModelTokenizer> tokenizer,
                       GemmaChatRuntime::Seeds seeds)
        : m_model(std::move(model))
        , m_tokenizer(std::move(tokenizer))
        , m_seeds(std::move(seeds)) {}

    // The generation parameters are not used; length and sampling are left to TokenGenerator.
    ModelResult<QString> respond(const QString& instructions, const ChatRuntimeTypes::GenerationParameters&,
                                 const QString& prompt) override {
        return guardedCall<QString>(QStringLiteral("The reply failed: "),
                                    [&] { return respondNow(instructions, prompt); });
    }

private:
    ModelResult<QString> respondNow(const QString& instructions, const QString& prompt) {
        // One system turn and one user turn, with no tools or extra context. Each call starts from
        // these two alone, so earlier replies have no influence.
        const ModelTokenizer::Templated templated = m_tokenizer->applyChatTemplate(
            {{QStringLiteral("system"), instructions}, {QStringLiteral("user"), prompt}}, {}, {});
        if (templated.error != ModelTokenizer::Error::none)
            return ModelResult<QString>::failure(templated.description);
        const std::vector<std::int32_t> ids(templated.tokens.begin(), templated.tokens.end());
        // Room for the longest reply is checked first, so that no step can run out of context.
        if (std::int64_t(ids.size()) + TokenGenerator::kMaxNewTokens > m_model->config().maxPositions)
            return ModelResult<QString>::failure(
                QStringLiteral("The prompt of %1 tokens does not fit the model's context.").arg(ids.size()));
        // Being within the context length is not enough: fits() can still refuse the prompt, and
        // its reason is passed on.
        std::string error;
        if (!m_model->fits(std::int64_t(ids.size()), &error))
            return ModelResult<QString>::failure(QString::fromStdString(error));
        // Taken only after the checks, so a prompt that is refused does not wait for a reply under
        // way. It is held through decoding, until the function returns.
        std::lock_guard lock(m_mutex);
        const std::optional<std::vector<std::int32_t>> reply = generate(ids, &error);
        if (!reply)
            return ModelResult<QString>::failure(QString::fromStdString(error));
        // The true leaves special tokens out of the text.
        return ModelResult<QString>::success(
            m_tokenizer->decode(QList<int>(reply->begin(), reply->end()), true));
    }

    std::optional<std::vector<std::int32_t>> generate(const std::vector<std::int32_t>& prompt,
                                                      std::string* error) {
        // The session lives for one reply. The first pass feeds the whole prompt; each later pass
        // feeds just the newest token and relies on the session for what came before.
        GemmaModel::Session session(*m_model);
        const std::vector<float>* first = m_model->forward(session, prompt, error);
        if (!first)
            return std::nullopt;
        const std::vector<std::int32_t>& endIds = m_model->config().endIds;
        // A step that fails ends the reply as an end id would.
        std::vector<float> ended(first->size(), -std::numeric_limits<float>::infinity());
        // Zero against minus infinity everywhere else gives this end id a probability of 1, so the
        // generator can pick nothing else. The row is as long as the first logits, so the end id
        // must lie within the vocabulary.
        if (!endIds.empty())
            ended[std::size_t(endIds.front())] = 0;
        // Tells a forced end from a real one. Once set it stays set, and the tokens gathered so
        // far are thrown away instead of being returned as a short reply.
        bool failed = false;
        // The seed source is called once per reply, so a fixed source makes the sampling
        // repeatable.
        TokenGenerator generator(endIds, m_seeds());
        std::vector<std::int32_t> reply =
            generator.generate(*first, [&](std::int32_t token) -> const std::vector<float>& {
                const std::vector<float>* logits = m_model->forward(session, {token}, error);
                failed = failed || !logits;
                return logits ? *logits : ended;
            });
        if (failed)
            return std::nullopt;
        return reply;
    }

    std::mutex m_mutex;
    std::unique_ptr<GemmaModel> m_model;
    std::shared_ptr<ModelTokenizer> m_tokenizer;
    GemmaChatRuntime::Seeds m_seeds;
};

} // namespace

ChatRuntime* quinbleCreateChatRuntime(EngineLog /*log*/) {
    return new GemmaChatRuntime;
}

GemmaChatRuntime::GemmaChatRuntime(Seeds seeds)
    : m_seeds(std::move(seeds)) {}

// Joins two 32-bit draws into one 64-bit seed, the left one in the high half: draws of 1 and 2
// give 4294967298. The cast must come before the shift, which would otherwise be too wide for the
// type.
GemmaChatRuntime::GemmaChatRuntime()
    : GemmaChatRuntime([] { return std::uint64_t(std::random_device()()) << 32 | std::random_device()(); }) {}

ModelResult<bool> GemmaChatRuntime::download(const ChatRuntimeTypes::ModelConfiguration& configuration,
                                             ModelDownloader& downloader,
                                             const ChatRuntimeTypes::Progress& progress) {
    return guardedCall<bool>(QStringLiteral("The download failed: "), [&] {
        // Only success matters here; the folder path is dropped, and load() gets it again from its
        // own fetch.
        const ModelResult<QString> folder = fetch(configuration, downloader, progress);
        if (!folder)
            return ModelResult<bool>::failure(folder.error);
        return ModelResult<bool>::success(true);
    });
}

ModelResult<std::shared_ptr<ChatContainer>>
GemmaChatRuntime::load(const ChatRuntimeTypes::ModelConfiguration& configuration, ModelDownloader& downloader,
                       ModelTokenizerLoader& tokenizers, const ChatRuntimeTypes::Progress& progress) {
    using Result = ModelResult<std::shared_ptr<ChatContainer>>;
    const QString failure = QStringLiteral("The chat model cannot be loaded: ");
    return guardedCall<std::shared_ptr<ChatContainer>>(failure, [&] {
        const ModelResult<QString> folder = fetch(configuration, downloader, progress);
        if (!folder)
            return Result::failure(folder.error);
        // The tokenizer is read before the weights, so a folder with a bad tokenizer fails without
        // loading the model. Its error is passed on as it is, while the model's error below gets
        // the prefix.
        ModelResult<std::shared_ptr<ModelTokenizer>> tokenizer = tokenizers.load(*folder.value);
        if (!tokenizer)
            return Result::failure(tokenizer.error);
        std::string error;
        std::unique_ptr<GemmaModel> model =
            GemmaModel::load(QFile::encodeName(*folder.value).toStdString(), &error);
        if (!model)
            return Result::failure(failure + QString::fromStdString(error));
        // The model and tokenizer are moved into the container, but the seed source is copied
        // because later loads need it too.
        return Result::success(
            std::make_shared<GemmaChatContainer>(std::move(model), std::move(*tokenizer.value), m_seeds));
    });
}

void GemmaChatRuntime::setCacheLimit(qint64 bytes) {
    // A negative limit becomes 0; cast directly, -1 would turn into the largest size_t and lift
    // the limit.
    ChatModel::setCacheLimit(std::size_t(std::max<qint64>(bytes, 0)));
}

void GemmaChatRuntime::clearCache() {
    ChatModel::clearCache();
}
