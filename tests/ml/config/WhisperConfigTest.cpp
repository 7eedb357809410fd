/*
 * Checks how a speech model's config.json becomes a set of shapes and how bad files are refused.
 * The tests start from one valid set of fields, write it as text into a temporary folder and hand
 * the path to WhisperConfig::read, which answers an optional and fills an error string. The table
 * of refusals alters a single field per case, so the error text can be tied to that field.
 */
#include "ml/config/WhisperConfig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// The shapes of the "base" model.
nlohmann::json baseConfig() {
    // These values have to pass together, because a refusal case alters just one of them: 8 heads
    // split the width of 512 into 64 each, and start token 50258 lies below the vocabulary size of
    // 51865.
    return {{"vocab_size", 51865},
            {"num_mel_bins", 80},
            {"d_model", 512},
            {"encoder_layers", 6},
            {"encoder_attention_heads", 8},
            {"encoder_ffn_dim", 2048},
            {"decoder_layers", 6},
            {"decoder_attention_heads", 8},
            {"decoder_ffn_dim", 2048},
            {"max_source_positions", 1500},
            {"max_target_positions", 448},
            {"decoder_start_token_id", 50258},
            {"eos_token_id", 50257},
            {"activation_function", "gelu"},
            {"scale_embedding", false},
            {"torch_dtype", "float32"}};
}

class WhisperConfigTest : public ::testing::Test {
protected:
    // A call truncates and rewrites the same file, so paths from earlier calls see the newest
    // text. The QFile closes as the function returns, which flushes the text before the caller
    // reads it.
    std::string write(const std::string& text) {
        const QString path = m_folder.filePath(QStringLiteral("config.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), qint64(text.size()));
        return path.toStdString();
    }

    QTemporaryDir m_folder;
};

TEST_F(WhisperConfigTest, ReadsTheBaseShapes) {
    std::string error;
    const auto config = WhisperConfig::read(write(baseConfig().dump()), &error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->modelWidth, 512);
    EXPECT_EQ(config->encoderHeads, 8);
    EXPECT_EQ(config->decoderFfn, 2048);
    EXPECT_EQ(config->sourcePositions, 1500);
    EXPECT_EQ(config->decoderStartToken, 50258);
    EXPECT_FALSE(config->scaleEmbedding);
}

TEST_F(WhisperConfigTest, RefusesMissingUnboundedAndUnknownFields) {
    struct Case {
        const char* name;
        const char* key;
        nlohmann::json value; // null removes the key
        const char* error;
    };
    // Some values sit on an edge. Start token 51865 equals the vocabulary size, one past the last
    // id; 8.5 heads would pass as 8 if cut to an integer; 2^64 - 1 becomes -1 in a signed 64-bit
    // integer.
    const Case cases[] = {
        {"missing width", "d_model", nullptr, "lacks d_model"},
        {"huge width", "d_model", 1 << 20, "d_model is not an integer from 1 to 8192"},
        {"zero layers", "encoder_layers", 0, "encoder_layers"},
        {"negative ffn", "decoder_ffn_dim", -4, "decoder_ffn_dim"},
        {"width as text", "d_model", "512", "d_model"},
        {"fractional heads", "encoder_attention_heads", 8.5, "encoder_attention_heads"},
        {"vocabulary past 2^63", "vocab_size", 18446744073709551615ull, "vocab_size"},
        {"heads not dividing the width", "decoder_attention_heads", 7, "multiple of the attention heads"},
        {"start token outside the vocabulary", "decoder_start_token_id", 51865, "decoder_start_token_id"},
        {"other activation", "activation_function", "relu", "activation relu is not supported"},
        {"flag as number", "scale_embedding", 1, "true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json config = baseConfig();
        if (c.value.is_null())
            config.erase(c.key);
        else
            config[c.key] = c.value;
        std::string error;
        EXPECT_FALSE(WhisperConfig::read(write(config.dump()), &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(WhisperConfig::read(write("[]"), &error));
    EXPECT_NE(error.find("not a JSON object"), std::string::npos) << error;
    // Spaces before a value are legal JSON, so the error has to come from the size of 5 MiB, not
    // from the syntax or the missing fields.
    EXPECT_FALSE(WhisperConfig::read(write(std::string(5 * 1024 * 1024, ' ') + "{}"), &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

} // namespace
