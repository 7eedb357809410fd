#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace {

using Json = nlohmann::json;

// Under AddressSanitizer the reader runs several times slower and its memory holds the checker's own
// (margins around each block, a quarantine of freed ones, terabytes of reserved shadow): the reads get
// more processor time, and the memory bounds and address-space limits, which would measure the checker,
// are left out.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

void write(const QDir& folder, const char* name, const std::string& content) {
    QFile file(folder.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content.data(), qint64(content.size())), qint64(content.size()));
}

// `levels` arrays inside each other.
std::string nestedArrays(int levels) {
    return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']');
}

// A JSON object's text with one more member, its value given as text.
std::string withMember(const Json& object, const std::string& key, const std::string& value) {
    std::string text = object.dump();
    text.pop_back();
    return text + ",\"" + key + "\":" + value + "}";
}

Json tokenizer() {
    return {{"model",
             {{"type", "BPE"},
              {"vocab", {{"a", 0}, {"b", 1}, {"x", 2}, {"<bos>", 3}, {"<|turn>", 4}, {"<turn|>", 5}}},
              {"merges", Json::array()}}}};
}

// A speech model's configuration, small but sound.
Json speechConfig() {
    return {{"vocab_size", 8},
            {"num_mel_bins", 80},
            {"d_model", 4},
            {"encoder_layers", 1},
            {"encoder_attention_heads", 1},
            {"encoder_ffn_dim", 4},
            {"decoder_layers", 1},
            {"decoder_attention_heads", 1},
            {"decoder_ffn_dim", 4},
            {"max_source_positions", 1500},
            {"max_target_positions", 8},
            {"decoder_start_token_id", 0},
            {"eos_token_id", 1}};
}

// A speech model's JSON files: every hostile case of the speech kind spoils one of them or the
// weights behind them.
void writeSpeechFiles(const QDir& folder) {
    const Json generation = {{"decoder_start_token_id", 0},
                             {"no_timestamps_token_id", 1},
                             {"lang_to_id", {{"<|en|>", 2}}},
                             {"task_to_id", {{"transcribe", 3}}}};
    write(folder, "config.json", speechConfig().dump());
    write(folder, "generation_config.json", generation.dump());
    write(folder, "vocab.json", R"({"a": 0})");
}

std::string lengthPrefixed(const std::string& header) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[std::size_t(i)] = char(std::uint64_t(header.size()) >> (8 * i) & 0xff);
    return bytes + header;
}

// Float32 zeros of the given shapes, the header padded so that the data starts aligned.
std::string zeroTensors(const std::vector<std::pair<std::string, std::vector<std::int64_t>>>& tensors) {
    Json header = Json::object();
    std::int64_t offset = 0;
    for (const auto& [name, shape] : tensors) {
        std::int64_t bytes = 4;
        for (std::int64_t d : shape)
            bytes *= d;
        header[name] = {{"dtype", "F32"}, {"shape", shape}, {"data_offsets", {offset, offset + bytes}}};
        offset += bytes;
    }
    std::string text = header.dump();
    text.append((8 - text.size() % 8) % 8, ' ');
    return lengthPrefixed(text) + std::string(std::size_t(offset), '\0');
}

// A gemma4 model of 8 MB whose 256 heads of 1,024 over a width of 2 would need gigabytes for one
// prompt: its keys and values alone take 2 MB a token.
void writeWideHeadedChatModel(const QDir& folder) {
    write(folder, "tokenizer.json", tokenizer().dump());
    const Json config = {{"model_type", "gemma4"},
                         {"text_config",
                          {{"vocab_size", 8},
                           {"hidden_size", 2},
                           {"num_hidden_layers", 1},
                           {"num_attention_heads", 256},
                           {"num_key_value_heads", 256},
                           {"head_dim", 1024},
                           {"sliding_window", 512},
                           {"max_position_embeddings", 4096},
                           {"layer_types", {"full_attention"}},
                           {"intermediate_size", 2},
                           {"eos_token_id", 1}}}};
    write(folder, "config.json", config.dump());
    const std::string p = "language_model.model.";
    const std::string l = p + "layers.0.";
    const std::int64_t wide = 256 * 1024;
    write(folder, "model.safetensors",
          zeroTensors({{p + "embed_tokens.weight", {8, 2}},
                       {p + "norm.weight", {2}},
                       {l + "input_layernorm.weight", {2}},
                       {l + "post_attention_layernorm.weight", {2}},
                       {l + "pre_feedforward_layernorm.weight", {2}},
                       {l + "post_feedforward_layernorm.weight", {2}},
                       {l + "self_attn.q_norm.weight", {1024}},
                       {l + "self_attn.k_norm.weight", {1024}},
                       {l + "self_attn.q_proj.weight", {wide, 2}},
                       {l + "self_attn.k_proj.weight", {wide, 2}},
                       {l + "self_attn.v_proj.weight", {wide, 2}},
                       {l + "self_attn.o_proj.weight", {2, wide}},
                       {l + "mlp.gate_proj.weight", {2, 2}},
                       {l + "mlp.up_proj.weight", {2, 2}},
                       {l + "mlp.down_proj.weight", {2, 2}}}));
}

qint64 folderBytes(const QDir& folder) {
    qint64 bytes = 0;
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files))
        bytes += info.size();
    return bytes;
}

struct Outcome {
    QString line;
    qint64 grownBytes = 0;
};

// Runs the module's reader on the folder in a process of its own, to its end however long a busy
// machine takes; a crash fails the case, and so does work that does not end, stopped by the processor
// time it is given (far more than any of these reads takes: the work that grew with the square of the
// file took minutes). One that waits forever is left to the test's own time-out.
Outcome readInChild(const char* kind, const QDir& folder, int addressSpaceMegabytes) {
    QProcess child;
    QStringList arguments = {QString::fromLatin1(kind), folder.path()};
    if (addressSpaceMegabytes > 0)
        arguments << QString::number(addressSpaceMegabytes);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const rlim_t cpuSeconds = kSanitized ? 300 : 60;
    child.setChildProcessModifier([cpuSeconds] {
        const rlimit limit{cpuSeconds, cpuSeconds};
        ::setrlimit(RLIMIT_CPU, &limit);
    });
    child.start(QStringLiteral(QUINBLE_BINARY_DIR "/tests/quinble-load-model"), arguments);
    if (!child.waitForFinished(-1)) {
        ADD_FAILURE() << "the reader did not run";
        return {};
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit)
        << "the reader crashed or worked past its " << cpuSeconds << " s of processor time";
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    return {QString::fromUtf8(lines.value(0)), lines.value(1).toLongLong() * 1024};
}

struct Case {
    const char* name;
    const char* kind;
    std::function<void(const QDir&)> write;
    const char* outcome;
    // Beyond the folder's bytes: the module and its libraries, and what the reader keeps.
    qint64 marginMegabytes = 96;
    int addressSpaceMegabytes = 0;
    // A file refused by its size is never read.
    bool fileUnread = false;
};

// Each file a hub or a mirror could serve that once crashed, hung or exhausted the application ends in
// a failure with its reason (or, where the file is sound, in a prompt answer), within bounded memory.
TEST(HostileModelFiles, EndInAFailureWithItsReasonWithinBoundedMemory) {
    const Case cases[] = {
        {"byte fallback as a text", "tokenizer",
         [](const QDir& f) {
             Json t = tokenizer();
             t["model"]["byte_fallback"] = "yes";
             write(f, "tokenizer.json", t.dump());
         },
         "byte_fallback is not true or false"},
        {"added token's special as a number", "tokenizer",
         [](const QDir& f) {
             Json t = tokenizer();
             t["added_tokens"] = {{{"id", 3}, {"content", "<bos>"}, {"special", 1}}};
             write(f, "tokenizer.json", t.dump());
         },
         "the added token <bos> has a special that is not true or false"},
        {"Strip's start as a text", "tokenizer",
         [](const QDir& f) {
             Json t = tokenizer();
             t["decoder"] = {{"type", "Strip"}, {"content", " "}, {"start", "1"}, {"stop", 0}};
             write(f, "tokenizer.json", t.dump());
         },
         "the Strip decoder's start is not a count"},
        {"3.6 MB of nested normalizers", "tokenizer",
         [](const QDir& f) {
             std::string nested;
             const int levels = 95000;
             for (int i = 0; i < levels; ++i)
                 nested += R"({"type":"Sequence","normalizers":[)";
             nested += R"({"type":"Prepend","prepend":"x"})";
             for (int i = 0; i < levels; ++i)
                 nested += "]}";
             write(f, "tokenizer.json", withMember(tokenizer(), "normalizer", nested));
         },
         "tokenizer.json: nests deeper than 32 levels"},
        {"250,000 nested arrays in an unused key of config.json", "speech",
         [](const QDir& f) {
             writeSpeechFiles(f);
             write(f, "config.json", withMember(speechConfig(), "unused", nestedArrays(250000)));
         },
         "config.json nests deeper than 32 levels"},
        {"generation_config.json nested as deep", "speech",
         [](const QDir& f) {
             writeSpeechFiles(f);
             write(f, "generation_config.json",
                   withMember({{"decoder_start_token_id", 0}}, "lang_to_id", nestedArrays(250000)));
         },
         "generation_config.json nests deeper than 32 levels"},
        {"a weight index of 220,000 shards", "speech",
         [](const QDir& f) {
             writeSpeechFiles(f);
             std::string index = R"({"weight_map": {)";
             for (int i = 0; i < 220000; ++i)
                 index += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"" + std::to_string(i) + "\"";
             write(f, "model.safetensors.index.json", index + "}}");
         },
         // The index's entries are kept while it is read: at most 4 MB of them.
         "cannot open", 128},
        {"1,000,000 added tokens and 40 KB of text", "tokenizer",
         [](const QDir& f) {
             // Every token starts as the text does, none matches it.
             const int count = 1000000;
             std::string vocabulary = R"({"x":0)";
             std::string added = "[";
             for (int i = 1; i <= count; ++i) {
                 const std::string id = std::to_string(i);
                 vocabulary += ",\"x" + id + "\":" + id;
                 added +=
                     (i > 1 ? "," : "") + std::string(R"({"id":)") + id + R"(,"content":"x)" + id + "\"}";
             }
             write(f, "tokenizer.json",
                   R"({"model":{"type":"BPE","vocab":)" + vocabulary + R"(},"merges":[]},"added_tokens":)" +
                       added + "]}");
             write(f, "text.txt", std::string(40960, 'x'));
         },
         // The vocabulary and the tokens are kept, not a document of them (which took twelve times the
         // file): about five times the file.
         "ok 40960", 320},
        {"a tokenizer.json of 1.2 GB", "tokenizer",
         [](const QDir& f) {
             QFile file(f.filePath(QStringLiteral("tokenizer.json")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(1200 * 1000 * 1000)) << "a sparse file takes no room";
         },
         "tokenizer.json is too large", 96, 0, true},
        {"256 heads of 1,024 over a width of 2", "chat", writeWideHeadedChatModel,
         "more than the 2.1 GB this system has", 96, 2048},
        {"vocab_size out of range, the end id beside it", "chat",
         [](const QDir& f) {
             writeWideHeadedChatModel(f);
             Json config = {{"model_type", "gemma4"},
                            {"eos_token_id", 1},
                            {"text_config", {{"vocab_size", 0}, {"hidden_size", 2}}}};
             write(f, "config.json", config.dump());
         },
         "vocab_size is not an integer from 1 to"},
        {"a 99-MB safetensors header of metadata", "speech",
         [](const QDir& f) {
             writeSpeechFiles(f);
             std::string header = R"({"__metadata__":{)";
             for (int i = 0; header.size() < 99 * 1000 * 1000; ++i)
                 header += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"\"";
             write(f, "model.safetensors", lengthPrefixed(header + "}}"));
         },
         "lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (kSanitized && c.addressSpaceMegabytes > 0) {
            std::printf("Not run under AddressSanitizer, which needs more address space: %s\n", c.name);
            continue;
        }
        QTemporaryDir temporary;
        const QDir folder(temporary.path());
        c.write(folder);
        const Outcome outcome = readInChild(c.kind, folder, c.addressSpaceMegabytes);
        EXPECT_TRUE(outcome.line.contains(QLatin1String(c.outcome)) &&
                    (outcome.line.startsWith(QLatin1String("failed: ")) ||
                     QLatin1String(c.outcome).startsWith(QLatin1String("ok"))))
            << outcome.line.toStdString();
        if (!kSanitized) {
            EXPECT_LE(outcome.grownBytes,
                      (c.fileUnread ? 0 : folderBytes(folder)) + c.marginMegabytes * 1024 * 1024);
        }
    }
}

} // namespace
