// Speech model benchmark: a crafted model of the base model's shapes (random float32 weights, the
// end-of-text token suppressed so that every window decodes the full 224 tokens) transcribes 60 s
// of audio. Prints the real-time factor (goal: at most 0.2) and the encoder's time over the time of
// sgemm alone on the encoder's products, both measured in this run (goal: at most 1.5).
#include "ml/kernels/Blas.h"
#include "ml/speech/WhisperModel.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

namespace {

// These shapes go into the tensor list, config.json and the sgemm products alike, so a change here
// moves the model and its yardstick together. kWidth must stay divisible by kHeads: 512 / 8 gives
// 64 columns a head.
constexpr std::int64_t kWidth = 512, kHeads = 8, kFfn = 2048, kLayers = 6, kVocabulary = 51865;
constexpr std::int64_t kSources = 1500, kTargets = 448, kMels = 80;
// Written both as the end token and as the suppressed one. If the two ids came apart, a window
// could end early and the decoding time would no longer be that of full windows.
constexpr int kEndOfText = 50257;

// Holds no data: the byte size follows from the shape, and the place in the file from the position
// in the list.
struct Tensor {
    std::string name;
    std::vector<std::int64_t> shape;
};

// Names and shapes of all the weights, in the order in which craftModel lays them out. Encoder and
// decoder layers differ only in the decoder's second attention block and its norm.
std::vector<Tensor> tensors() {
    std::vector<Tensor> list = {{"model.encoder.conv1.weight", {kWidth, kMels, 3}},
                                {"model.encoder.conv1.bias", {kWidth}},
                                {"model.encoder.conv2.weight", {kWidth, kWidth, 3}},
                                {"model.encoder.conv2.bias", {kWidth}},
                                {"model.encoder.embed_positions.weight", {kSources, kWidth}},
                                {"model.decoder.embed_tokens.weight", {kVocabulary, kWidth}},
                                {"model.decoder.embed_positions.weight", {kTargets, kWidth}}};
    for (const char* side : {"encoder", "decoder"}) {
        list.push_back({std::string("model.") + side + ".layer_norm.weight", {kWidth}});
        list.push_back({std::string("model.") + side + ".layer_norm.bias", {kWidth}});
        for (int i = 0; i < kLayers; ++i) {
            const std::string p = std::string("model.") + side + ".layers." + std::to_string(i) + ".";
            std::vector<std::string> attentions = {"self_attn"};
            if (std::string(side) == "decoder")
                attentions.push_back("encoder_attn");
            for (const std::string& a : attentions) {
                for (const char* proj : {"q_proj", "k_proj", "v_proj", "out_proj"}) {
                    list.push_back({p + a + "." + proj + ".weight", {kWidth, kWidth}});
                    // Key projections carry no bias in this architecture, so each attention block
                    // has four weights but three biases.
                    if (std::string(proj) != "k_proj")
                        list.push_back({p + a + "." + proj + ".bias", {kWidth}});
                }
                const std::string norm =
                    a == "self_attn" ? "self_attn_layer_norm" : "encoder_attn_layer_norm";
                list.push_back({p + norm + ".weight", {kWidth}});
                list.push_back({p + norm + ".bias", {kWidth}});
            }
            list.push_back({p + "final_layer_norm.weight", {kWidth}});
            list.push_back({p + "final_layer_norm.bias", {kWidth}});
            list.push_back({p + "fc1.weight", {kFfn, kWidth}});
            list.push_back({p + "fc1.bias", {kFfn}});
            list.push_back({p + "fc2.weight", {kWidth, kFfn}});
            list.push_back({p + "fc2.bias", {kWidth}});
        }
    }
    return list;
}

// The temporary stream closes at the end of the statement, so the file is complete on return and
// the loader can read it.
void writeJson(const std::string& path, const nlohmann::json& value) {
    std::ofstream(path) << value.dump();
}

// Writes four files into the folder, which must exist: two configurations, the vocabulary and the
// weights. The streams are closed by the time it returns, so main can load the model straight
// away.
void craftModel(const std::string& folder) {
    writeJson(folder + "/config.json", {{"vocab_size", kVocabulary},
                                        {"num_mel_bins", kMels},
                                        {"d_model", kWidth},
                                        {"encoder_layers", kLayers},
                                        {"encoder_attention_heads", kHeads},
                                        {"encoder_ffn_dim", kFfn},
                                        {"decoder_layers", kLayers},
                                        {"decoder_attention_heads", kHeads},
                                        {"decoder_ffn_dim", kFfn},
                                        {"max_source_positions", kSources},
                                        {"max_target_positions", kTargets},
                                        {"decoder_start_token_id", 50258},
                                        {"eos_token_id", kEndOfText},
                                        {"activation_function", "gelu"}});
    // Braces around a lone number make a JSON array, as in [220], while a pair that begins with a
    // string makes an object entry, as in lang_to_id.
    writeJson(folder + "/generation_config.json", {{"decoder_start_token_id", 50258},
                                                   {"no_timestamps_token_id", 50363},
                                                   {"lang_to_id", {{"<|en|>", 50259}}},
                                                   {"task_to_id", {{"transcribe", 50359}}},
                                                   {"suppress_tokens", {kEndOfText}},
                                                   {"begin_suppress_tokens", {220}}});
    nlohmann::json vocabulary = nlohmann::json::object();
    // Appended rather than "t" + number: GCC 12 at -O3 takes that insert for an overlapping copy.
    for (int id = 0; id < kVocabulary; ++id)
        vocabulary[std::string("t").append(std::to_string(id))] = id;
    writeJson(folder + "/vocab.json", vocabulary);

    nlohmann::json header = nlohmann::json::object();
    // Counted from the first byte after the header, as safetensors defines it, so the header's own
    // length does not matter here.
    std::uint64_t offset = 0;
    const std::vector<Tensor> list = tensors();
    for (const Tensor& t : list) {
        std::uint64_t count = 1;
        for (std::int64_t d : t.shape)
            count *= std::uint64_t(d);
        // Begin and end in bytes, end exclusive, with no gaps. The first weight has 512 * 80 * 3 =
        // 122880 floats and gets [0, 491520]; its bias of 512 floats follows at [491520, 493568].
        header[t.name] = {
            {"dtype", "F32"}, {"shape", t.shape}, {"data_offsets", {offset, offset + 4 * count}}};
        offset += 4 * count;
    }
    const std::string text = header.dump();
    std::ofstream out(folder + "/model.safetensors", std::ios::binary);
    // The format opens with the header's length as eight little-endian bytes. They are written
    // here in the host's byte order, so the host must be little-endian too.
    const std::uint64_t length = text.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out.write(text.data(), std::streamsize(text.size()));
    // The fixed seed gives the same weights on each run with the same standard library, which
    // keeps timings comparable.
    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 0.04f);
    std::vector<float> block(1 << 20);
    // After the loop above, offset is the size of all the data, so offset / 4 is the number of
    // floats: 72593920 for these shapes, about 290 MB. Writing in blocks of 1048576 floats keeps 4
    // MiB in memory; the 70th and last block holds only the remaining 242176.
    for (std::uint64_t left = offset / 4; left > 0;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size()));
        for (std::size_t i = 0; i < n; ++i)
            block[i] = normal(random);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n * 4));
        left -= n;
    }
}

double seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

// The encoder's matrix products alone, on its shapes, on all of OpenBLAS's own threads.
double sgemmOnly(const Blas& blas) {
    blas.setThreads(int(std::thread::hardware_concurrency()));
    const int n = int(kSources), d = int(kWidth), f = int(kFfn), size = int(kWidth / kHeads);
    std::vector<float> a(std::size_t(2 * kSources) * 3 * kWidth, 0.01f),
        b(std::size_t(kFfn) * kWidth * 3, 0.01f);
    // Sized for the largest result, the first feed-forward product: 1500 * 2048 = 3072000 floats,
    // more than the 2250000 of one square of attention scores, hence the factor 2.
    std::vector<float> c(std::size_t(kSources) * kSources * 2, 0.0f);
    QElapsedTimer timer;
    timer.start();
    // A convolution of width 3 is counted as one matrix product: each output frame takes three
    // neighbouring input frames, so 3 * 80 = 240 values a row. This one yields 3000 frames, and
    // the next, with 3 * 512 values a row, yields the 1500 that the layers work on.
    blas.multiplyTransposed(2 * n, d, int(kMels) * 3, a.data(), int(kMels) * 3, b.data(), int(kMels) * 3,
                            0.0f, c.data(), d);
    blas.multiplyTransposed(n, d, 3 * d, a.data(), 3 * d, b.data(), 3 * d, 0.0f, c.data(), d);
    for (int layer = 0; layer < kLayers; ++layer) {
        // One product each for query, key, value and output, which all have the same shape.
        for (int projection = 0; projection < 4; ++projection)
            blas.multiplyTransposed(n, d, d, a.data(), d, b.data(), d, 0.0f, c.data(), d);
        for (int h = 0; h < kHeads; ++h) {
            // Each head works on its own 64 columns inside the full-width rows, hence the offset h
            // * size with a stride of d: head 3 reads columns 192 to 255. The product is the 1500
            // x 1500 scores, which the next call multiplies by the values.
            blas.multiplyTransposed(n, n, size, a.data() + h * size, d, a.data() + h * size, d, 0.0f,
                                    c.data(), n);
            blas.multiply(n, size, n, c.data(), n, a.data() + h * size, d, 0.0f, b.data() + h * size, d);
        }
        blas.multiplyTransposed(n, f, d, a.data(), d, b.data(), d, 0.0f, c.data(), f);
        // Reads the 2048-wide result just left in c and brings it back to 512, so it has to follow
        // the product above.
        blas.multiplyTransposed(n, d, f, c.data(), f, b.data(), f, 0.0f, a.data(), d);
    }
    const double elapsed = seconds(timer);
    // Set back only once the time is taken. The transcription in main uses the same Blas object
    // afterwards and must not inherit the many threads.
    blas.setThreads(1);
    return elapsed;
}

} // namespace

int main() {
    QTemporaryDir folder;
    std::printf("crafting a model of the base shapes…\n");
    craftModel(folder.path().toStdString());
    std::string error;
    auto model = WhisperModel::load(folder.path().toStdString(), &error);
    if (!model) {
        std::fprintf(stderr, "load failed: %s\n", error.c_str());
        return 1;
    }
    // One minute of samples, the length by which the real-time factor is divided below. A change
    // here needs the 60.0 there changed as well.
    std::vector<float> audio(std::size_t(60 * LogMel::kSampleRate));
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin(float(i) * 0.05f) + 0.05f * std::sin(float(i) * 0.73f);

    // Computed once, outside the timers, so the encoder's figure holds the encoder alone. Only the
    // first window of the audio is used.
    const std::vector<float> mel =
        model->logMel().window(model->blas(), audio.data(), LogMel::kWindowSamples);
    // The encoder's runs come first: after sgemm on its own threads, OpenBLAS's idle threads keep
    // spinning for a while and would take cores from the encoder's.
    std::vector<double> encoder, products;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        (void)model->encode(mel);
        encoder.push_back(seconds(timer));
    }
    for (int run = 0; run < 3; ++run)
        products.push_back(sgemmOnly(model->blas()));
    // With three runs, element 1 after sorting is the median, so one slow run, such as a cold
    // first one, does not set the figure.
    std::sort(encoder.begin(), encoder.end());
    std::sort(products.begin(), products.end());

    QElapsedTimer timer;
    timer.start();
    // Times the whole path from samples to texts, but not the loading of the model. The goal of
    // 0.2 allows 12 s for these 60 s.
    const std::vector<std::string> texts = model->transcribe(audio.data(), audio.size());
    const double total = seconds(timer);
    std::printf("windows: %zu, tokens a window: %d\n", texts.size(), WhisperModel::kMaxTokens);
    std::printf("60 s of audio in %.2f s: real-time factor %.3f (goal ≤ 0.2)\n", total, total / 60.0);
    std::printf("encoder %.3f s, sgemm alone on its shapes %.3f s: ratio %.2f (goal ≤ 1.5)\n", encoder[1],
                products[1], encoder[1] / products[1]);
    // The goals are only printed: a run that misses them still ends with 0, and 1 means that the
    // model did not load.
    return 0;
}
