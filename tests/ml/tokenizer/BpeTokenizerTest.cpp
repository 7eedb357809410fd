/*
 * Checks BpeTokenizer against SentencePiece itself. Before the first test a tiny model is trained
 * on corpus() and spm_encode turns the lines of kTable into ids; both results are kept in static
 * members that the tests share. One test encodes the same lines with the tokenizer loaded from
 * tokenizer.json, compares the ids and decodes them back. The other changes one value of that JSON
 * at a time and expects load() to refuse it with a fitting error.
 */
#include "ml/tokenizer/BpeTokenizer.h"

#include "support/TinyTokenizer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

const QString kSpecials = QStringLiteral("<start_of_turn>,<end_of_turn>");

// Lines encoded by libsentencepiece and by our reader of the exported tokenizer.json.
const char* const kTable[] = {
    "Hello world",
    "the quick brown fox jumps over the lazy dog",
    "  two  leading and    inner spaces ",
    "trailing space ",
    "naïve café, déjà vu",
    "emoji 🙂 and 漢字 are outside the vocabulary",
    "<start_of_turn>user\tsummarise this<end_of_turn>",
    "<start_of_turn><end_of_turn><start_of_turn>",
    "numbers 12345 and 3.14159",
    "MiXeD CaSe WoRdS",
    "x",
    "unbelievably uncharacteristically",
};

QByteArray corpus() {
    const QByteArray sentences[] = {
        "the meeting covered the quarterly budget and the hiring plan",
        "we agreed to ship the release next week after the review",
        "action items: send the notes, book the room, update the roadmap",
        "hello world, this is a small corpus for a tiny tokenizer",
        "the quick brown fox jumps over the lazy dog again and again",
        "summarise the discussion in three short bullet points",
        "numbers like 2024 and 1536 appear in the notes as well",
        "Capital Letters Start Some Sentences In This Text",
    };
    QByteArray text;
    // Twenty rounds of eight sentences give 160 lines. Odd rounds put two spaces before the
    // number, so the training text holds runs of spaces as well as single ones.
    for (int round = 0; round < 20; ++round) {
        for (const QByteArray& sentence : sentences)
            text += sentence + (round % 2 ? "  " : " ") + QByteArray::number(round) + "\n";
    }
    return text;
}

class BpeTokenizerTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, as training and encoding start outside programs. The tests
    // only read what it leaves, apart from changed.json, which one of them adds to the folder.
    static void SetUpTestSuite() {
        s_folder = new QTemporaryDir;
        trainTinyTokenizer(s_folder->path(), corpus(), 420, kSpecials,
                           {QStringLiteral("--allow_whitespace_only_pieces=true")});
        // One line per entry keeps the output in step with kTable: line i holds the ids of entry
        // i. An entry with a line break in it would shift all that follow.
        QByteArray lines;
        for (const char* line : kTable)
            lines += QByteArray(line) + "\n";
        s_expected = new QList<QByteArray>(
            runHelper(QStringLiteral("/usr/bin/spm_encode"),
                      {s_folder->filePath(QStringLiteral("tiny.model")).prepend("--model="),
                       QStringLiteral("--output_format=id")},
                      lines)
                .split('\n'));
    }
    // GoogleTest calls this after the last test of the suite; the folder's files go with the
    // QTemporaryDir.
    static void TearDownTestSuite() {
        delete s_expected;
        delete s_folder;
    }

    static std::string path(const char* name) {
        return s_folder->filePath(QString::fromLatin1(name)).toStdString();
    }

    static QTemporaryDir* s_folder;
    static QList<QByteArray>* s_expected;
};

// Static members need a definition outside the class; they stay null until SetUpTestSuite fills
// them.
QTemporaryDir* BpeTokenizerTest::s_folder = nullptr;
QList<QByteArray>* BpeTokenizerTest::s_expected = nullptr;

TEST_F(BpeTokenizerTest, EncodesAsSentencePieceDoesAndDecodesBack) {
    std::string error;
    const auto tokenizer = BpeTokenizer::load(path("tokenizer.json"), &error);
    ASSERT_TRUE(tokenizer) << error;
    // At least as many, not exactly: splitting output that ends in a line break gives one empty
    // item more. With too few, at() below would go out of range.
    ASSERT_GE(s_expected->size(), qsizetype(std::size(kTable)));
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        SCOPED_TRACE(kTable[i]);
        std::vector<std::int32_t> expected;
        for (const QByteArray& id : s_expected->at(qsizetype(i)).split(' ')) {
            // toInt() gives 0 for an empty piece, which would pass for a real id.
            if (!id.isEmpty())
                expected.push_back(id.toInt());
        }
        const std::vector<std::int32_t> ids = tokenizer->encode(kTable[i]);
        EXPECT_EQ(ids, expected);
        // With false the special tokens stay in the text, so lines that hold them come back whole
        // too, as do leading, double and trailing spaces.
        EXPECT_EQ(tokenizer->decode(ids, false), kTable[i]);
    }
    const auto turn = tokenizer->tokenId("<start_of_turn>");
    ASSERT_TRUE(turn);
    EXPECT_EQ(tokenizer->decode(tokenizer->encode("<start_of_turn>user hi<end_of_turn>"), true), "user hi")
        << "special tokens are left out on request";
    EXPECT_EQ(tokenizer->tokenText(*turn), "<start_of_turn>");
}

TEST_F(BpeTokenizerTest, RefusesUnknownModelsAndSteps) {
    QFile file(QString::fromStdString(path("tokenizer.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The untouched JSON is parsed once; each case below changes a copy of it.
    const nlohmann::json good = nlohmann::json::parse(file.readAll().toStdString());
    struct Case {
        const char* name;
        const char* pointer;
        nlohmann::json value;
        const char* error;
    };
    // The pointer names the place to change. A pair in double braces, such as type and NFKC,
    // becomes a JSON object with that one key, so it replaces the whole step. The merge case puts
    // a single word where a merge needs two pieces.
    const Case cases[] = {
        {"unigram model", "/model/type", "Unigram", "not BPE (Unigram)"},
        {"word piece model", "/model/type", "WordPiece", "not BPE"},
        {"byte-level pre-tokenizer", "/pre_tokenizer", {{"type", "ByteLevel"}}, "pre-tokenizer ByteLevel"},
        {"unicode normalizer", "/normalizer", {{"type", "NFKC"}}, "normalizer NFKC"},
        {"metaspace decoder", "/decoder", {{"type", "Metaspace"}}, "decoder Metaspace"},
        {"dropout", "/model/dropout", 0.1, "dropout"},
        {"subword prefix", "/model/continuing_subword_prefix", "##", "prefixes"},
        {"id outside the vocabulary", "/model/vocab/<s>", 100000, "ids"},
        {"merge of one piece", "/model/merges/0", "single", "two pieces"},
        {"unknown token missing", "/model/unk_token", "<nope>", "unknown token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json changed = good;
        // An existing value is replaced, and a key that an object lacks is added, so a case also
        // works where the exported file leaves the setting out.
        changed[nlohmann::json::json_pointer(c.pointer)] = c.value;
        QFile out(QString::fromStdString(path("changed.json")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray::fromStdString(changed.dump()));
        // Closing writes out what is still buffered; load() opens the file by its path and could
        // otherwise find it incomplete.
        out.close();
        std::string error;
        EXPECT_FALSE(BpeTokenizer::load(path("changed.json"), &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
