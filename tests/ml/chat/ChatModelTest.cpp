/*
 * Runs ChatModel from a model folder to the reply text and compares it with what a Python
 * reference script computes. The suite trains one small tokenizer; each test copies it into its
 * own folder and has the script craft a model beside it, together with expected.json. The tests
 * cover a reply that ends by itself, one that runs into the token cap, and folders that lack a
 * template or a chat token. The cap test also watches the shared scratch arena, which outlives a
 * single model.
 */
#include "ml/chat/ChatModel.h"

#include "ml/chat/ChatTemplate.h"
#include "ml/chat/ScratchArena.h"
#include "ml/chat/TokenGenerator.h"
#include "ml/tokenizer/BpeTokenizer.h"

#include "support/TinyTokenizer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Comma-separated, as handed to the tokenizer training. The last test renames <|turn> in the
// trained file to see the load fail.
const QString kSpecials = QStringLiteral("<bos>,<|turn>,<turn|>");

const std::vector<ChatMessage> kMessages = {
    {ChatMessage::Role::System, "Summarise the meeting in three bullet points."},
    {ChatMessage::Role::User, "  the team agreed to ship the release next week  "},
};

// A tokenizer trained by sentencepiece with the chat layout's tokens, shared by the tests; each test
// crafts its own model beside a copy of it.
class ChatModelTest : public ::testing::Test {
protected:
    // Runs once for the suite, so the folder is a static pointer rather than a member, which would
    // be made anew for each test. With hard_vocab_limit off, sentencepiece takes the vocabulary
    // size as a soft limit, so a small corpus does not fail the training.
    static void SetUpTestSuite() {
        s_tokenizer = new QTemporaryDir;
        trainTinyTokenizer(s_tokenizer->path(), meetingCorpus(), 340, kSpecials,
                           {QStringLiteral("--hard_vocab_limit=false")});
    }
    static void TearDownTestSuite() { delete s_tokenizer; }

    // Works on a copy because a test may rewrite tokenizer.json, as the last one does. A tokenizer
    // that fails to load ends the test here, before its body uses m_tokenizer.
    void SetUp() override {
        QFile::copy(s_tokenizer->filePath(QStringLiteral("tokenizer.json")),
                    m_folder.filePath(QStringLiteral("tokenizer.json")));
        std::string error;
        m_tokenizer = BpeTokenizer::load(folder() + "/tokenizer.json", &error);
        ASSERT_TRUE(m_tokenizer) << error;
    }

    std::string folder() const { return m_folder.path().toStdString(); }

    // The arguments must name m_folder as the script's output folder, since expected.json is read
    // from there.
    nlohmann::json craft(const QStringList& arguments) {
        runHelper(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(QUINBLE_SOURCE_DIR "/tests/ml/gemma_reference.py")} + arguments);
        QFile file(m_folder.filePath(QStringLiteral("expected.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return nlohmann::json::parse(file.readAll().toStdString());
    }

    static QTemporaryDir* s_tokenizer;
    QTemporaryDir m_folder;
    std::unique_ptr<BpeTokenizer> m_tokenizer;
};

QTemporaryDir* ChatModelTest::s_tokenizer = nullptr;

TEST_F(ChatModelTest, RepliesAsTheReferenceWhenEachTokenWinsByFar) {
    QStringList prompt;
    // The script gets the prompt as token ids joined by commas, so the reference starts from
    // exactly the ids this tokenizer gives and needs no tokenizer of its own.
    for (std::int32_t id : m_tokenizer->encode(ChatTemplate::gemma4(kMessages)))
        prompt << QString::number(id);
    const nlohmann::json expected = craft(
        {QStringLiteral("reply"), m_folder.path(), QStringLiteral("11"), prompt.join(QLatin1Char(','))});
    const std::string reply = m_tokenizer->decode(expected["reply"].get<std::vector<std::int32_t>>(), true);

    std::string error;
    const auto model = ChatModel::load(folder(), &error);
    ASSERT_TRUE(model) << error;
    // Sampling depends on the seed, but with one token far ahead at each step both seeds must lead
    // to the same text.
    for (std::uint64_t seed : {1u, 2u}) {
        const std::optional<std::string> text = model->generate(kMessages, seed, &error);
        ASSERT_TRUE(text) << error;
        EXPECT_EQ(*text, reply) << "seed " << seed;
    }
}

TEST_F(ChatModelTest, StopsAtTheCapWithTheTextSoFarAndKeepsScratchWithinTheLimit) {
    const nlohmann::json expected = craft({QStringLiteral("cap"), m_folder.path(), QStringLiteral("5")});
    // The script names the token its model keeps choosing; a reply that never ends is that token
    // repeated up to the cap.
    const std::vector<std::int32_t> endless(TokenGenerator::kMaxNewTokens,
                                            expected["token"].get<std::int32_t>());
    std::string error;
    const auto model = ChatModel::load(folder(), &error);
    ASSERT_TRUE(model) << error;

    // The limit has to be set before generate, which is what fills the arena. With 0 the arena
    // must be empty afterwards, with 64 MiB something must remain, and clearCache must then drop
    // it.
    ChatModel::setCacheLimit(0);
    const std::optional<std::string> text = model->generate(kMessages, 3, &error);
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(*text, m_tokenizer->decode(endless, true));
    EXPECT_EQ(ScratchArena::shared().keptBytes(), 0u) << "nothing is kept past a limit of 0";

    ChatModel::setCacheLimit(64u * 1024u * 1024u);
    ASSERT_TRUE(model->generate(kMessages, 3, &error)) << error;
    EXPECT_GT(ScratchArena::shared().keptBytes(), 0u) << "the next call reuses what fits the limit";
    ChatModel::clearCache();
    EXPECT_EQ(ScratchArena::shared().keptBytes(), 0u);
}

TEST_F(ChatModelTest, RefusesFoldersWithoutTemplateOrChatTokens) {
    // The crafted folder is complete, so the removed template file is all that differs. The load
    // still succeeds and the missing template is reported by generate.
    craft({QStringLiteral("cap"), m_folder.path(), QStringLiteral("5")});
    QFile::remove(m_folder.filePath(QStringLiteral("chat_template.jinja")));
    std::string error;
    const auto model = ChatModel::load(folder(), &error);
    ASSERT_TRUE(model) << error << " (a model loads without a template)";
    EXPECT_FALSE(model->generate(kMessages, 1, &error));
    EXPECT_EQ(error, ChatModel::kMissingChatTemplate);

    QFile file(m_folder.filePath(QStringLiteral("tokenizer_config.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A template inside tokenizer_config.json counts as well as the separate file. Only the
    // success of the reply is checked here, not its text.
    file.write(R"({"chat_template": "{{ messages }}"})");
    file.close();
    EXPECT_TRUE(ChatModel::load(folder(), &error)->generate(kMessages, 1, &error)) << error;

    QFile tokenizer(m_folder.filePath(QStringLiteral("tokenizer.json")));
    ASSERT_TRUE(tokenizer.open(QIODevice::ReadOnly));
    // Replaces each occurrence with a name of the same length, so the JSON stays well formed and
    // only the token's name is gone. This time the load itself must fail, and its message must
    // name the token.
    const QByteArray renamed = tokenizer.readAll().replace("<|turn>", "<|tur>");
    tokenizer.close();
    ASSERT_TRUE(tokenizer.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tokenizer.write(renamed);
    tokenizer.close();
    EXPECT_FALSE(ChatModel::load(folder(), &error));
    EXPECT_NE(error.find("<|turn>"), std::string::npos) << error;
}

} // namespace
