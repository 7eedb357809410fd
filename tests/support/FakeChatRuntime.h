/*
 * Replaces the model download, tokenizer and chat model with answers held in memory. Loading a
 * chat model goes through the downloader passed in, then through the tokenizer loader, and ends in
 * a container that replies with the runtime's current `reply` or `replyError`. Requests are
 * recorded on the way, so a test can check what reached each stage. Lists and callbacks recorded
 * during calls are written under a mutex, and simple counters are atomic, because the work may run
 * on another thread than the test.
 */
#pragma once

#include "platform/models/ChatRuntime.h"
#include "platform/models/HubTokenizer.h"
#include "platform/models/ModelHub.h"

#include <atomic>
#include <functional>
#include <mutex>

// A model hub whose snapshots answer as the test sets them; it records what was asked and keeps the
// last progress callback so a test can report after the fetch has ended.
class FakeModelHub : public ModelHub {
public:
    QList<double> reports;
    QString error;     // empty: the fetch succeeds
    QStringList asked; // "namespace|name|revision" per fetch
    // Runs inside each fetch, on the fetching thread: a test holds a download there.
    std::function<void()> whileFetching;

    ModelResult<QString> snapshot(const QString& nameSpace, const QString& name, const QString& revision,
                                  const QStringList&, const Progress& progress) override {
        {
            // The lock covers only the recording. Holding it longer would block fetches() and
            // lateReport() while `whileFetching` keeps a download waiting.
            std::lock_guard lock(m_mutex);
            asked.append(nameSpace + "|" + name + "|" + revision);
            m_lastProgress = progress;
        }
        if (whileFetching)
            whileFetching();
        // Reports come before the error check, so a failing fetch can still show partial progress
        // first.
        for (double fraction : reports)
            progress(fraction);
        if (!error.isEmpty())
            return ModelResult<QString>::failure(error);
        // Namespace "org" and name "tiny" give "/models/org--tiny"; the path is only text and no
        // folder is created.
        return ModelResult<QString>::success("/models/" + nameSpace + "--" + name);
    }
    QStringList fetches() {
        std::lock_guard lock(m_mutex);
        return asked;
    }
    void lateReport(double fraction) {
        // The callback is copied under the lock and called after it is dropped, so it may call
        // back into this hub without deadlocking. Before the first fetch the copy is empty and
        // nothing is reported.
        Progress progress;
        {
            std::lock_guard lock(m_mutex);
            progress = m_lastProgress;
        }
        if (progress)
            progress(fraction);
    }

private:
    std::mutex m_mutex;
    Progress m_lastProgress;
};

class FakeHubTokenizer : public HubTokenizer {
public:
    TemplateError templateError = TemplateError::none;
    // The whole text becomes one token whose id is its length, so "hello" encodes to {5}. Decoding
    // gives the number of tokens, here "1", so the two don't round-trip.
    QList<int> encode(const QString& text, bool) const override { return {int(text.size())}; }
    QString decode(const QList<int>& tokens, bool) const override { return QString::number(tokens.size()); }
    std::optional<int> tokenToId(const QString&) const override { return 7; }
    std::optional<QString> idToToken(int) const override { return QStringLiteral("tok"); }
    std::optional<QString> bosToken() const override { return QStringLiteral("<bos>"); }
    std::optional<QString> eosToken() const override { return QStringLiteral("<eos>"); }
    std::optional<QString> unknownToken() const override { return std::nullopt; }
    Templated applyChatTemplate(const QList<Message>& messages, const QVariantList&,
                                const QVariantMap&) const override {
        // The single token is the number of messages, so three messages give {3}. The error text
        // is filled in even when `templateError` is none; the error code alone tells the cases
        // apart.
        return {{int(messages.size())}, templateError, QStringLiteral("template broke")};
    }
};

class FakeTokenizerFiles : public TokenizerFiles {
public:
    std::shared_ptr<FakeHubTokenizer> tokenizer = std::make_shared<FakeHubTokenizer>();
    std::atomic<bool> askedStrict = false;
    ModelResult<std::shared_ptr<HubTokenizer>> load(const QString&, bool strict) override {
        // Keeps only the latest request's strictness; the folder passed in is ignored and the same
        // shared tokenizer is returned each time.
        askedStrict = strict;
        return ModelResult<std::shared_ptr<HubTokenizer>>::success(tokenizer);
    }
};

// A chat runtime that fetches through the downloader it is given, like a real one, and loads a
// container whose replies the test sets.
class FakeChatRuntime : public ChatRuntime {
public:
    class Container : public ChatContainer {
    public:
        explicit Container(FakeChatRuntime& owner)
            : m_owner(owner) {}
        ModelResult<QString> respond(const QString& instructions,
                                     const ChatRuntimeTypes::GenerationParameters&,
                                     const QString& prompt) override {
            // Containers share the runtime's mutex because their prompts all land in the runtime's
            // lists.
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.prompts.append(prompt);
            m_owner.instructions.append(instructions);
            // The prompt is already recorded here, so a failed reply still counts as asked.
            if (!m_owner.replyError.isEmpty())
                return ModelResult<QString>::failure(m_owner.replyError);
            return ModelResult<QString>::success(m_owner.reply);
        }

    private:
        // A plain reference: the runtime has to outlive the containers it hands out.
        FakeChatRuntime& m_owner;
    };

    QString loadError; // empty: loading succeeds once the files are fetched
    QString reply = QStringLiteral("## Summary\nFine.");
    QString replyError;
    QStringList prompts;
    QStringList instructions;
    std::atomic<int> loads = 0;
    std::atomic<qint64> cacheLimit = 0;
    std::atomic<int> cacheClears = 0;
    std::shared_ptr<ModelTokenizer> lastTokenizer;

    ModelResult<bool> download(const ChatRuntimeTypes::ModelConfiguration& configuration,
                               ModelDownloader& downloader,
                               const ChatRuntimeTypes::Progress& progress) override {
        const ModelResult<QString> folder =
            downloader.download(configuration.repository, configuration.revision, {}, false, progress);
        // Only the fetch decides the result; `loadError` plays no part in a plain download.
        if (!folder)
            return ModelResult<bool>::failure(folder.error);
        return ModelResult<bool>::success(true);
    }
    ModelResult<std::shared_ptr<ChatContainer>>
    load(const ChatRuntimeTypes::ModelConfiguration& configuration, ModelDownloader& downloader,
         ModelTokenizerLoader& tokenizers, const ChatRuntimeTypes::Progress& progress) override {
        // Counted before the fetch, so loads that fail at a later step are included.
        ++loads;
        const ModelResult<QString> folder =
            downloader.download(configuration.repository, configuration.revision, {}, false, progress);
        if (!folder)
            return ModelResult<std::shared_ptr<ChatContainer>>::failure(folder.error);
        // Checked after the fetch, so a test can tell a model that downloads but won't load from
        // one that can't be downloaded.
        if (!loadError.isEmpty())
            return ModelResult<std::shared_ptr<ChatContainer>>::failure(loadError);
        ModelResult<std::shared_ptr<ModelTokenizer>> tokenizer = tokenizers.load(*folder.value);
        if (!tokenizer)
            return ModelResult<std::shared_ptr<ChatContainer>>::failure(tokenizer.error);
        {
            std::lock_guard lock(m_mutex);
            // Set only once the tokenizer has loaded; an earlier failure leaves the previous one
            // in place.
            lastTokenizer = *tokenizer.value;
        }
        return ModelResult<std::shared_ptr<ChatContainer>>::success(std::make_shared<Container>(*this));
    }
    void setCacheLimit(qint64 bytes) override { cacheLimit = bytes; }
    void clearCache() override { ++cacheClears; }

    QStringList askedPrompts() {
        std::lock_guard lock(m_mutex);
        return prompts;
    }

private:
    std::mutex m_mutex;
};
