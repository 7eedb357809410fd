/*
 * Compares GemmaModel's logits with those of a numpy reference and checks that unsupported models
 * are refused with a telling message. The suite runs the Python script once, which leaves the
 * weights, config.json, expected.json and the raw logits in a shared folder. The first test
 * replays the script's prompt and tokens through one Session, so cached state is tested along with
 * the arithmetic. The second copies the folder's model for each case, changes one thing and looks
 * for a word in the load error. The shared folder is therefore only read once it has been made.
 */
#include "ml/chat/GemmaModel.h"

#include "ml/safetensors/SafetensorsFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

namespace {

// A file that cannot be opened is recorded as a failure, but the caller goes on with empty bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// ASSERT_TRUE leaves only this function, so a caller still runs on after a failed write.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A tiny model with two sliding and full layer pairs, two layers sharing keys and values, per-layer
// inputs and a window of 16, with numpy's logits after a prompt of more than one prefill step and
// after each of 24 tokens fed one at a time.
class GemmaModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new QTemporaryDir;
        QProcess python;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Holds numpy's OpenBLAS to one thread whatever the machine has; insert replaces a value
        // already in the environment.
        environment.insert(QStringLiteral("OPENBLAS_NUM_THREADS"), QStringLiteral("1"));
        python.setProcessEnvironment(environment);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(QUINBLE_SOURCE_DIR "/tests/ml/gemma_reference.py"),
                      QStringLiteral("logits"), s_folder->path(), QStringLiteral("3")});
        // False after four minutes as well as when Python could not be started, so the exit code
        // is read only from a process that has finished.
        ASSERT_TRUE(python.waitForFinished(240000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite() { delete s_folder; }

    static QString path(const char* name) { return s_folder->filePath(QString::fromLatin1(name)); }

    static QTemporaryDir* s_folder;
};

QTemporaryDir* GemmaModelTest::s_folder = nullptr;

TEST_F(GemmaModelTest, LogitsMatchTheReferenceInPrefillAndPastTheWindow) {
    std::string error;
    const auto model = GemmaModel::load(s_folder->path().toStdString(), &error);
    ASSERT_TRUE(model) << error;
    const nlohmann::json expected = nlohmann::json::parse(readAll(path("expected.json")).toStdString());
    const QByteArray bytes = readAll(path("logits.f32"));
    // The file is bare 32-bit floats without a header, one row of vocabulary length after the
    // prompt and one after each fed token. With 24 tokens that makes 25 rows, which the size check
    // below confirms before any row is indexed.
    std::vector<float> reference(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(reference.data(), bytes.constData(), reference.size() * sizeof(float));
    const std::size_t vocabulary = std::size_t(model->config().vocabSize);
    const auto fed = expected["fed"].get<std::vector<std::int32_t>>();
    ASSERT_EQ(reference.size(), (fed.size() + 1) * vocabulary);

    // The session carries the position and the earlier tokens' state from call to call, so each
    // forward takes only the new tokens. A fresh session per step would lose the context the
    // reference had.
    GemmaModel::Session session(*model);
    const std::vector<float>* logits =
        model->forward(session, expected["prompt"].get<std::vector<std::int32_t>>(), &error);
    // Runs to fed.size() inclusive: step 0 checks the prompt's row, and step k the row after fed[k
    // - 1].
    for (std::size_t step = 0; step <= fed.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " at position " + std::to_string(session.position()));
        ASSERT_TRUE(logits) << error;
        ASSERT_EQ(logits->size(), vocabulary);
        float worst = 0.0f;
        for (std::size_t t = 0; t < vocabulary; ++t) {
            const float want = reference[step * vocabulary + t];
            // The 1 in the divisor makes the error relative for large logits and absolute near
            // zero. For a wanted 9, an answer of 9.01 gives 0.001 and passes; for a wanted 0, an
            // answer of 0.01 gives 0.01 and fails.
            worst = std::max(worst, std::fabs((*logits)[t] - want) / (1.0f + std::fabs(want)));
        }
        EXPECT_LT(worst, 2e-3f);
        // Fed only after the current row has been compared. The last row has no token after it.
        if (step < fed.size())
            logits = model->forward(session, {fed[step]}, &error);
    }
    // Valid ids run from 0 to vocabulary - 1, so this is the first one outside.
    EXPECT_FALSE(model->forward(session, {std::int32_t(vocabulary)}, &error))
        << "a token outside the vocabulary";
}

// A shard of extra tensors named by an index beside the model's own file.
void addTensors(const QString& folder, const std::vector<std::string>& names) {
    std::string error;
    const auto file = SafetensorsFile::open(folder.toStdString() + "/model.safetensors", &error);
    ASSERT_TRUE(file) << error;
    nlohmann::json index, header;
    // The index has to list the model's own tensors too, or they would have no file once the index
    // decides where each tensor lies.
    for (const auto& [name, tensor] : file->tensors())
        index["weight_map"][name] = "model.safetensors";
    std::size_t offset = 0;
    for (const std::string& name : names) {
        index["weight_map"][name] = "extra.safetensors";
        // Four F32 values take 16 bytes. Offsets count from the start of the data, not of the
        // file: the first tensor spans 0 to 16, a second 16 to 32.
        header[name] = {{"dtype", "F32"}, {"shape", {4}}, {"data_offsets", {offset, offset + 16}}};
        offset += 16;
    }
    std::string text = header.dump();
    // Pads the header with spaces to a multiple of 8: 61 bytes get 3 more. The outer modulo keeps
    // 64 bytes at 64 instead of adding 8.
    text.append((8 - text.size() % 8) % 8, ' ');
    QByteArray shard(8, '\0');
    // Taken after the padding, because the length stored in the first 8 bytes must cover it; the
    // data begin right behind that many bytes.
    const std::uint64_t length = text.size();
    std::memcpy(shard.data(), &length, 8);
    shard += QByteArray::fromStdString(text) + QByteArray(qsizetype(offset), '\0');
    writeAll(folder + "/extra.safetensors", shard);
    writeAll(folder + "/model.safetensors.index.json", QByteArray::fromStdString(index.dump()));
}

// Each case starts from the working configuration and departs from it in one point, so the refusal
// can be put down to that point. The message must contain the case's text, which is a setting, a
// value or a tensor name.
TEST_F(GemmaModelTest, RefusesFeaturesItLacksByName) {
    struct Case {
        const char* name;
        const char* pointer; // into config.json; empty: the configuration is kept
        nlohmann::json value;
        std::vector<std::string> extraTensors;
        const char* error;
    };
    // Most cases are settled by the configuration alone. The wider intermediate_size is a
    // plausible value that only disagrees with the stored weights, so its error names a tensor; 1
    // << 40 does not fit into 32 bits.
    const Case cases[] = {
        {"experts", "/text_config/enable_moe_block", true, {}, "mixture-of-experts"},
        {"expert count", "/text_config/num_experts", 8, {}, "mixture-of-experts"},
        {"keys as values", "/text_config/attention_k_eq_v", true, {}, "attention_k_eq_v"},
        {"another family", "/model_type", "gemma3n", {}, "gemma3n"},
        {"another layer type", "/text_config/layer_types/0", "chunked_attention", {}, "chunked_attention"},
        {"another rope", "/text_config/rope_parameters/full_attention/rope_type", "yarn", {}, "yarn"},
        {"another activation", "/text_config/hidden_activation", "silu", {}, "silu"},
        {"untied output", "/text_config/tie_word_embeddings", false, {}, "tie_word_embeddings"},
        {"oversized", "/text_config/hidden_size", std::int64_t(1) << 40, {}, "hidden_size"},
        {"heads that do not group", "/text_config/num_key_value_heads", 3, {}, "key-value heads"},
        {"no layer to share", "/text_config/num_kv_shared_layers", 6, {}, "num_kv_shared_layers"},
        {"wider than the weights", "/text_config/intermediate_size", 256, {}, "mlp.gate_proj"},
        {"router weights",
         "",
         nullptr,
         {"language_model.model.layers.2.router.proj.weight"},
         "language_model.model.layers.2.router.proj.weight"},
    };
    const nlohmann::json config = nlohmann::json::parse(readAll(path("config.json")).toStdString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir copy;
        QFile::copy(path("model.safetensors"), copy.filePath(QStringLiteral("model.safetensors")));
        nlohmann::json changed = config;
        // Skipped for an empty pointer, which in JSON Pointer means the whole document: the
        // assignment would replace the entire configuration. Otherwise it sets the addressed value
        // and adds a key that is not there yet.
        if (*c.pointer)
            changed[nlohmann::json::json_pointer(c.pointer)] = c.value;
        writeAll(copy.filePath(QStringLiteral("config.json")), QByteArray::fromStdString(changed.dump()));
        // Comes after the weights are copied, because addTensors opens them in this folder to list
        // their names.
        if (!c.extraTensors.empty())
            addTensors(copy.path(), c.extraTensors);
        std::string error;
        EXPECT_FALSE(GemmaModel::load(copy.path().toStdString(), &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
