/*
 * Loads a small Whisper model made by a Python script and checks it against the results the script
 * wrote beside it. SetUp runs the script before each test, so every test has a fresh folder with
 * the model, its settings, the samples and the expected output. The first test follows the samples
 * through window(), encode(), decode() and text(), then checks that transcribe() gives the same
 * text in one call. The second copies the folder, spoils one file per case and expects load() to
 * fail with a fitting error.
 */
#include "ml/speech/WhisperModel.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

namespace {

// A file that can't be opened fails the test but does not stop it; the caller then gets empty
// bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

std::vector<float> readFloats(const QString& path) {
    const QByteArray bytes = readAll(path);
    std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// A tiny random model in the real layout, written with its reference results by numpy.
class WhisperModelTest : public ::testing::Test {
protected:
    // Runs for each test. A failed assertion here keeps GoogleTest from running the test's body,
    // so no test works on a half-written folder.
    void SetUp() override {
        QProcess python;
        // Starting from the system's environment keeps its variables for the script; a new, empty
        // one would pass on little more than the thread setting.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OPENBLAS_NUM_THREADS"), QStringLiteral("1"));
        python.setProcessEnvironment(environment);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(QUINBLE_SOURCE_DIR "/tests/ml/whisper_reference.py"), m_folder.path(),
                      QStringLiteral("3"), QStringLiteral("5")});
        ASSERT_TRUE(python.waitForFinished(240000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }

    QString path(const char* name) const { return m_folder.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_folder;
};

TEST_F(WhisperModelTest, TranscribesAsTheReferenceDoes) {
    std::string error;
    const auto model = WhisperModel::load(m_folder.path().toStdString(), &error);
    ASSERT_TRUE(model) << error;
    const std::vector<float> samples = readFloats(path("samples.f32"));
    const nlohmann::json expected = nlohmann::json::parse(readAll(path("expected.json")).toStdString());
    const std::vector<float> referenceLogits = readFloats(path("first_logits.f32"));

    const std::vector<float> encoded =
        model->encode(model->logMel().window(model->blas(), samples.data(), samples.size()));
    // decode() fills this beside the tokens it returns. Comparing the numbers as well shows a
    // drift that is still too small to change a token.
    std::vector<float> logits;
    const std::vector<std::int32_t> tokens = model->decode(encoded, &logits);
    ASSERT_EQ(logits.size(), referenceLogits.size());
    // The tolerance grows with the value: 0.002 at a reference of 0, 0.02 at 9 or -9.
    for (std::size_t i = 0; i < logits.size(); ++i)
        EXPECT_NEAR(logits[i], referenceLogits[i], 2e-3f * (1.0f + std::fabs(referenceLogits[i])))
            << "token " << i;
    EXPECT_EQ(tokens, expected["tokens"].get<std::vector<std::int32_t>>());
    const std::string text = model->text(tokens);
    // Hex compares the exact bytes, and can carry a text that is not valid UTF-8, which a JSON
    // string can't.
    EXPECT_EQ(QByteArray::fromStdString(text).toHex().toStdString(), expected["text_hex"].get<std::string>());
    EXPECT_EQ(model->transcribe(samples.data(), samples.size()), std::vector<std::string>{text})
        << "one text for the one window";
}

TEST_F(WhisperModelTest, RefusesUnsoundFolders) {
    struct Case {
        const char* name;
        const char* file;
        QByteArray content; // empty removes the file
        const char* error;
    };
    const QByteArray config = readAll(path("config.json"));
    // replace() changes the array it is called on, hence the copy of config for each case. It
    // looks for the exact text, spacing included; without a match the config would stay sound and
    // the load would succeed.
    const Case cases[] = {
        {"no weights", "model.safetensors", {}, "cannot open"},
        {"no vocabulary", "vocab.json", {}, "vocab.json"},
        {"no generation settings", "generation_config.json", {}, "generation_config.json"},
        {"no language table", "generation_config.json",
         R"({"decoder_start_token_id": 1, "no_timestamps_token_id": 2,
             "task_to_id": {"transcribe": 3}})",
         "lacks lang_to_id.<|en|>"},
        {"other mel bands", "config.json",
         QByteArray(config).replace("\"num_mel_bins\": 80", "\"num_mel_bins\": 128"), "80 mel bands"},
        {"wider than the weights", "config.json",
         QByteArray(config).replace("\"d_model\": 64", "\"d_model\": 128"),
         "not float32 of the configured shape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir copy;
        // Every case starts from a full sound copy, so the one changed file is the only reason to
        // refuse it.
        for (const char* name : {"config.json", "generation_config.json", "vocab.json", "model.safetensors"})
            QFile::copy(path(name), copy.filePath(QString::fromLatin1(name)));
        const QString changed = copy.filePath(QString::fromLatin1(c.file));
        // The copy is removed first in each case; where there is new content, it is written under
        // the same name.
        QFile::remove(changed);
        if (!c.content.isEmpty()) {
            QFile file(changed);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        std::string error;
        EXPECT_FALSE(WhisperModel::load(copy.path().toStdString(), &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
