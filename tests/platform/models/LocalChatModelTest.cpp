/*
 * Runs the Gemma summariser against a small model with a known reply, served by a local HTTP
 * server in place of the public hub. Each test gets its own model folder, cache, settings and
 * server, while the trained tokenizer is shared by the suite. A script writes the model for one
 * exact token sequence, the folder is served, and the holder then downloads, loads, replies and
 * unloads. Any change to the model folder or the file list has to be followed by serving it again.
 * The last test drives the same path through the Smart Notes tool.
 */
#include "core/UserDefaults.h"
#include "ml/chat/ChatTemplate.h"
#include "ml/tokenizer/BpeTokenizer.h"
#include "platform/models/HubClientModelHub.h"
#include "platform/models/LoadedChatRuntime.h"
#include "platform/models/LoadedSpeechModelEngine.h"
#include "platform/models/LoadedTokenizerFiles.h"
#include "platform/models/engine/BpeTokenizerFiles.h"
#include "platform/models/engine/GemmaChatRuntime.h"
#include "tools/smart-notes/MLXSummarizer.h"
#include "tools/smart-notes/MeetingBackend.h"
#include "tools/smart-notes/MeetingSession.h"
#include "tools/smart-notes/SmartNotesTool.h"

#include "support/AwaitAnswer.h"
#include "support/HubRepository.h"
#include "support/LocalHttpServer.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/TinyTokenizer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace {

using Case = ModelStatus::Case;

const QString kRepository = QStringLiteral("mlx-community/gemma-4-e2b-it-4bit");
// The default content of the served repository, and also the list a finished download is compared
// against.
const QStringList kModelFiles = {QStringLiteral("config.json"), QStringLiteral("tokenizer.json"),
                                 QStringLiteral("model.safetensors"), QStringLiteral("chat_template.jinja")};
const QString kSpecials = QStringLiteral("<bos>,<|turn>,<turn|>");
const QString kInstructions = QStringLiteral("Summarise the meeting in three bullet points.");
// The tokenizer test also encodes and decodes this text, so the trained vocabulary has to be able
// to give it back unchanged.
const QString kPrompt = QStringLiteral("the team agreed to ship the release next week");

// A file that cannot be opened reads as empty bytes. For the JSON files this still ends the test,
// because parsing an empty text throws.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The local chat model end to end: a tokenizer trained by sentencepiece with the chat layout's
// tokens, a tiny gemma4 model crafted by numpy whose reply to one prompt is known, served as the
// hub repository of "Gemma 4 E2B"; the holder over the real runtime, tokenizer loader and hub.
class LocalChatModelTest : public ::testing::Test {
protected:
    // Training happens once for the suite. Each test copies the resulting tokenizer.json into its
    // own model folder, so edits made there do not reach the next test.
    static void SetUpTestSuite() {
        s_tokenizer = new QTemporaryDir;
        trainTinyTokenizer(s_tokenizer->path(), meetingCorpus(), 340, kSpecials);
    }
    static void TearDownTestSuite() { delete s_tokenizer; }

    void SetUp() override {
        // Data stored by the XDG rules goes below this variable. Pointing it at a fresh folder for
        // each test keeps recordings saved by one test away from the next and from the user's own.
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(m_logs.folder()));
        ASSERT_TRUE(QFile::copy(s_tokenizer->filePath(QStringLiteral("tokenizer.json")),
                                m_model.filePath(QStringLiteral("tokenizer.json"))));
        std::string error;
        m_tokenizer =
            BpeTokenizer::load(m_model.filePath(QStringLiteral("tokenizer.json")).toStdString(), &error);
        ASSERT_TRUE(m_tokenizer) << error;
        // The hub member was built with these defaults before SetUp runs, so this works only as
        // long as the hub looks the address up when it fetches and does not keep the one it found
        // at construction.
        m_defaults->setString(QStringLiteral("notes.hubEndpoint"), m_server.baseURL());
    }

    // Crafts the model whose reply to the instructions and prompt wins by far at every step and
    // serves it; answers the reply's text.
    QString craftReplyTo(const QString& instructions, const QString& prompt) {
        // The script receives the token ids of the full chat layout, not the text. The reply is
        // therefore tied to this pair of instructions and prompt: another wording, or another chat
        // layout, gives other ids and no known reply.
        QStringList ids;
        for (std::int32_t id : m_tokenizer->encode(
                 ChatTemplate::gemma4({{ChatMessage::Role::System, instructions.toStdString()},
                                       {ChatMessage::Role::User, prompt.toStdString()}})))
            ids << QString::number(id);
        // The ids travel as one comma-joined argument, so ids 5, 17 and 3 become "5,17,3". The
        // script leaves its files in the model folder, among them expected.json with the token ids
        // of the reply.
        runHelper(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(QUINBLE_SOURCE_DIR "/tests/ml/gemma_reference.py"), QStringLiteral("reply"),
                   m_model.path(), QStringLiteral("11"), ids.join(QLatin1Char(','))});
        const nlohmann::json expected =
            nlohmann::json::parse(readAll(m_model.filePath(QStringLiteral("expected.json"))).toStdString());
        // Serving has to wait until the script has written the model files into the folder.
        serve();
        // The reply is decoded with the tokenizer the model folder ships, so it can be compared
        // directly with the text the engine answers.
        return QString::fromStdString(
            m_tokenizer->decode(expected["reply"].get<std::vector<std::int32_t>>(), true));
    }
    // Call this again after each change to the folder or to m_files. The commit it returns names
    // the snapshot folder in the cache, so the stored value has to be the latest one.
    void serve() { m_commit = serveHubRepository(m_server, kRepository, m_model.path(), m_files); }

    // The log is drained before its file is read; otherwise a line logged a moment ago could still
    // be missing from the text.
    QString logText() {
        FileLog::shared().drain();
        return QString::fromUtf8(readAll(FileLog::shared().logPath()));
    }

    // Turns the callback call into a blocking one: awaitAnswer supplies the context object and the
    // completion callback, and the answer becomes the return value.
    bool cache() {
        return *awaitAnswer<bool>(m_context, [&](QObject* c, auto d) {
            m_mlx.cache(
                MLXSummarizer::Variant::e2b,
                [this](double f) {
                    // Unlike the answer, progress is given no context object to be delivered on,
                    // so the handler does not count on running in the test's thread and takes the
                    // lock.
                    std::lock_guard lock(m_mutex);
                    m_progress << f;
                },
                c, d);
        });
    }
    bool load() {
        return *awaitAnswer<bool>(m_context,
                                  [&](QObject* c, auto d) { m_mlx.load(MLXSummarizer::Variant::e2b, c, d); });
    }
    // Asks for the pair the model was crafted for, so a test has to call craftReplyTo with the
    // same two constants first. An empty optional means that no reply was produced. The limit of
    // 120 seconds leaves room for a slow machine.
    std::optional<QString> generate() {
        return *awaitAnswer<std::optional<QString>>(
            m_context, [&](QObject* c, auto d) { m_mlx.generate(kPrompt, kInstructions, c, d); },
            std::chrono::seconds(120));
    }
    // A fatal assertion needs a function that returns void. When it fails it leaves this helper
    // only, and the calling test goes on.
    void unload() {
        ASSERT_TRUE(awaitDone(m_context, [&](QObject* c, auto d) { m_mlx.unload(c, d); }));
    }

    static QTemporaryDir* s_tokenizer;
    TempLogFolder m_logs;
    QTemporaryDir m_home;
    QTemporaryDir m_model;
    QTemporaryDir m_cache;
    std::unique_ptr<BpeTokenizer> m_tokenizer;
    // A copy of the default list, which a test may shorten before it calls serve().
    QStringList m_files = kModelFiles;
    LocalHttpServer m_server;
    QByteArray m_commit;
    // The order of these members matters: the hub is built from the defaults, and the holder from
    // the runtime, the hub and the tokenizer loader. Destruction runs in reverse, so the holder
    // goes before the parts it was built from.
    std::unique_ptr<UserDefaults> m_defaults = UserDefaults::inMemory();
    HubClientModelHub m_hub{*m_defaults, m_cache.path()};
    BpeTokenizerFiles m_tokenizerFiles;
    // The runtime gets a function that returns the same number at each call, so whatever it takes
    // from there is the same in each run.
    GemmaChatRuntime m_runtime{[] { return std::uint64_t(7); }};
    MLXSummarizer m_mlx{m_runtime, m_hub, m_tokenizerFiles};
    QObject m_context;
    std::mutex m_mutex;
    QList<double> m_progress;
};

QTemporaryDir* LocalChatModelTest::s_tokenizer = nullptr;

// Follows the holder's status through one full cycle: cached after the download, ready after the
// load, and cached again after the unload.
TEST_F(LocalChatModelTest, DownloadsLoadsRepliesAndUnloads) {
    const QString reply = craftReplyTo(kInstructions, kPrompt);
    // An empty expected reply would let an engine that says nothing pass the comparisons below.
    ASSERT_FALSE(reply.isEmpty());

    ASSERT_TRUE(cache());
    EXPECT_EQ(m_mlx.status(), ModelStatus::cached());
    {
        std::lock_guard lock(m_mutex);
        ASSERT_FALSE(m_progress.isEmpty());
        // Compared exactly: the final report has to be the full 1.0, not a fraction close to it.
        EXPECT_EQ(m_progress.last(), 1.0);
    }
    // The cache keeps a snapshot per commit, in a folder named after the repository with its slash
    // turned into two hyphens: "mlx-community/gemma-4-e2b-it-4bit" becomes
    // "mlx-community--gemma-4-e2b-it-4bit", followed by the commit.
    const QString snapshot = m_cache.filePath(QStringLiteral("mlx-community--gemma-4-e2b-it-4bit/") +
                                              QString::fromLatin1(m_commit));
    for (const QString& file : kModelFiles)
        EXPECT_EQ(readAll(snapshot + '/' + file), readAll(m_model.filePath(file))) << file.toStdString();

    ASSERT_TRUE(load());
    EXPECT_EQ(m_mlx.status(), ModelStatus::ready());
    EXPECT_TRUE(logText().contains(QLatin1String("Gemma ready (mlx-community/gemma-4-e2b-it-4bit)")));
    EXPECT_EQ(generate(), reply) << "greedy as the reference: each token wins by far";
    // Earlier turns in the prompt would change the token ids, and the crafted reply belongs to the
    // original ids only.
    EXPECT_EQ(generate(), reply) << "no history is carried from one reply to the next";

    unload();
    EXPECT_EQ(m_mlx.status(), ModelStatus::cached());
    // Once unloaded, the holder answers nothing; it does not load the model again on its own.
    EXPECT_EQ(generate(), std::nullopt);
    EXPECT_TRUE(logText().contains(QLatin1String("Gemma unloaded and cache cleared")));
}

// Covers two failures that end differently: one at the reply, which keeps the model in memory, and
// one at the load, which leaves none. The crafted reply itself is not needed here, only the files
// written along with it.
TEST_F(LocalChatModelTest, AModelItCannotRunFailsItsLoadOrReply) {
    craftReplyTo(kInstructions, kPrompt);

    // No chat template in the repository: the model loads, its replies fail.
    m_files.removeAll(QStringLiteral("chat_template.jinja"));
    QFile::remove(m_model.filePath(QStringLiteral("chat_template.jinja")));
    // craftReplyTo has already served the repository with four files; this publishes it again with
    // three.
    serve();
    ASSERT_TRUE(load());
    EXPECT_EQ(generate(), std::nullopt);
    EXPECT_TRUE(logText().contains(QLatin1String("Gemma generate failed: This model has no chat template.")))
        << logText().toStdString();
    EXPECT_EQ(m_mlx.status(), ModelStatus::ready()) << "a failed reply leaves the model loaded";
    // The second part has to begin with no model held, since its last check is that nothing can
    // reply.
    unload();

    // A feature the engine lacks fails the load by name.
    nlohmann::json config =
        nlohmann::json::parse(readAll(m_model.filePath(QStringLiteral("config.json"))).toStdString());
    // Only the configuration changes while the weights stay as they were, so the refusal has to
    // come from reading this entry.
    config["text_config"]["num_experts"] = 8;
    QFile file(m_model.filePath(QStringLiteral("config.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(config.dump()));
    // Closing writes out what the file object still buffers; serving before that could publish an
    // incomplete configuration.
    file.close();
    serve();
    EXPECT_FALSE(load());
    EXPECT_EQ(m_mlx.status().kind, Case::failed);
    EXPECT_TRUE(m_mlx.status().message.contains(QLatin1String("mixture-of-experts")))
        << m_mlx.status().message.toStdString();
    EXPECT_EQ(generate(), std::nullopt) << "no model stays in memory";
}

// Works on the model folder directly, without a download. The expected values come from
// tokenizer_config.json, written first, and from the shared tokenizer.json.
TEST_F(LocalChatModelTest, TheTokenizerLoaderReadsSpecialTokensAndRefusesWhatItCannotRead) {
    // The file object closes when the lambda returns, so the content is on disk before the loader
    // reads it.
    const auto write = [this](const char* name, const QByteArray& content) {
        QFile file(m_model.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    // Special tokens may be given as an object with a content entry or as a plain string; one of
    // each is used. No unknown token is named, so the loader has to report none.
    write("tokenizer_config.json",
          R"({"bos_token": {"content": "<bos>"}, "eos_token": "<turn|>", "add_bos_token": true})");
    ModelResult<std::shared_ptr<HubTokenizer>> loaded = m_tokenizerFiles.load(m_model.path(), true);
    ASSERT_TRUE(loaded) << loaded.error.toStdString();
    // The first dereference reaches the shared pointer inside the result, the second the
    // tokenizer. The reference is good for as long as "loaded" lives.
    const HubTokenizer& tokenizer = **loaded.value;
    EXPECT_EQ(tokenizer.bosToken(), QStringLiteral("<bos>"));
    EXPECT_EQ(tokenizer.eosToken(), QStringLiteral("<turn|>"));
    EXPECT_EQ(tokenizer.unknownToken(), std::nullopt);
    const QList<int> plain = tokenizer.encode(kPrompt, false);
    // Encoding with special tokens adds the opening token in front and nothing at the end, even
    // though the configuration names a closing token too.
    EXPECT_EQ(tokenizer.encode(kPrompt, true), QList<int>{*tokenizer.tokenToId("<bos>")} + plain);
    EXPECT_EQ(tokenizer.decode(plain, true), kPrompt);
    EXPECT_EQ(tokenizer.idToToken(*tokenizer.tokenToId("<bos>")), QStringLiteral("<bos>"));
    // An id outside the vocabulary gives no token instead of an error.
    EXPECT_EQ(tokenizer.idToToken(-1), std::nullopt);
    EXPECT_EQ(tokenizer.applyChatTemplate({{QStringLiteral("user"), kPrompt}}, {}, {}).error,
              HubTokenizer::TemplateError::missingChatTemplate)
        << "this folder ships no template";

    struct Refusal {
        const char* name;
        const char* file;
        QByteArray content;
    };
    // Valid JSON with an unsupported model type, JSON that breaks off, and a configuration of the
    // wrong JSON type. In the last case tokenizer.json stays intact, so the refusal is down to the
    // configuration.
    const Refusal refusals[] = {
        {"another tokenizer class", "tokenizer.json", R"({"model": {"type": "Unigram", "vocab": []}})"},
        {"no tokenizer", "tokenizer.json", "{"},
        {"config not an object", "tokenizer_config.json", "[1]"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        QTemporaryDir folder;
        QFile::copy(m_model.filePath(QStringLiteral("tokenizer.json")),
                    folder.filePath(QStringLiteral("tokenizer.json")));
        // For the configuration case there is nothing to remove yet, so the result is not checked.
        QFile::remove(folder.filePath(QString::fromLatin1(r.file)));
        QFile file(folder.filePath(QString::fromLatin1(r.file)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(r.content);
        file.close();
        const ModelResult<std::shared_ptr<HubTokenizer>> refused = m_tokenizerFiles.load(folder.path(), true);
        EXPECT_FALSE(refused);
        // The same opening words are expected whichever of the two files is at fault.
        EXPECT_TRUE(refused.error.startsWith(QLatin1String("The tokenizer cannot be read: ")))
            << refused.error.toStdString();
    }
}

// A saved recording summarised again on the Smart Notes page with "Gemma 4 E2B": the tool loads the
// local model through its pipeline, summarises, keeps the summary and unloads the model. The engines
// are the application's own, loaded from the models module built beside the tests.
TEST_F(LocalChatModelTest, ASmartNotesRecordingIsSummarisedByTheLocalModel) {
    const QList<TranscriptLine> lines = {
        {QUuid::createUuid(), QStringLiteral("Me"), QStringLiteral("the team agreed to ship the release"), 0},
        {QUuid::createUuid(), QStringLiteral("Them"), QStringLiteral("next week after the review"), 4}};
    // The tool builds its prompt from the recording by itself, so the model has to be crafted for
    // exactly that text. Hence the same input, prompt and instruction functions are used here, and
    // the input is trimmed; a single different space could change the token ids.
    const QString reply =
        craftReplyTo(MeetingSummarizer::instructions(),
                     MeetingSummarizer::prompt(SmartNotesTool::summaryInput(lines).trimmed()));

    TestPorts ports;
    // These defaults are separate from the fixture's, which SetUp has pointed at the server, so
    // the address has to be set here as well.
    ports.defaults->setString(QStringLiteral("notes.hubEndpoint"), m_server.baseURL());
    // Shares the fixture's cache folder, which is still empty, so summarising has to download the
    // model first.
    HubClientModelHub hub{*ports.defaults, m_cache.path()};
    LoadedSpeechModelEngine speech{hub};
    LoadedTokenizerFiles tokenizerFiles;
    LoadedChatRuntime runtime;
    const AppPorts appPorts = ports.portsWithModels({speech, hub, tokenizerFiles, runtime});
    MeetingBackend backend(appPorts);
    SmartNotesTool tool(SmartNotesTool::Services{*ports.defaults, ports.clock, ports.links, backend,
                                                 backend.whisper(), backend.mlx(), QString()});
    tool.setIntelligenceEngine(MeetingSummarizer::Engine::gemmaE2B);

    // The session starts with a summary from another engine, so the checks below can tell a new
    // summary from one that was merely left in place.
    const MeetingSession saved{QUuid::createUuid(),
                               QDateTime::currentDateTimeUtc(),
                               QStringLiteral("Release"),
                               60,
                               lines,
                               {QStringLiteral("older summary"), {}, QStringLiteral("On-device")}};
    MeetingSession::save(saved);
    tool.openSession(saved);
    tool.resummarize();
    // The tool has to be busy as soon as the call returns; otherwise the loop below would end at
    // once, before any work was done.
    ASSERT_TRUE(tool.isBusy());
    const QDeadlineTimer deadline(std::chrono::seconds(120));
    // Results reach the tool through this thread's event loop, so the test has to keep it turning
    // while it waits.
    while (tool.isBusy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    ASSERT_FALSE(tool.isBusy()) << "the summary never finished";

    ASSERT_TRUE(tool.summary().has_value());
    EXPECT_EQ(tool.summary()->engine, QStringLiteral("Gemma 4 E2B"));
    // The tool keeps the reply without surrounding white space, whereas the crafted text may have
    // some.
    EXPECT_EQ(tool.summary()->summary, reply.trimmed());
    // Read back from storage, not from the tool. With nothing stored, value(0) gives a default
    // session, and the comparison fails instead of reading past the end.
    EXPECT_EQ(MeetingSession::loadAll().value(0).summary, *tool.summary()) << "the session keeps it";
    EXPECT_EQ(backend.mlx().status(), ModelStatus::cached()) << "the model is unloaded at the end";
    EXPECT_EQ(tool.mlxStatus(), ModelStatus::cached());
}

} // namespace
