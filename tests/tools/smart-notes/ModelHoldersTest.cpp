/*
 * Drives the speech and language model holders through download, load, use and unload, with fakes
 * in place of the engines, the hub and the runtime. The fixtures turn each asynchronous call into
 * a blocking one, so a test reads as a row of steps, each followed by checks of the status, the
 * log and the fake's counters. The steps share one holder and its fakes, so their order matters:
 * an error set on a fake stays until it is cleared. The last test calls the two bridges directly,
 * without a holder.
 */
#include "tools/smart-notes/HubBridge.h"
#include "tools/smart-notes/MLXSummarizer.h"
#include "tools/smart-notes/TokenizerBridge.h"
#include "tools/smart-notes/WhisperTranscriber.h"

#include "support/AwaitAnswer.h"
#include "support/Eventually.h"
#include "support/FakeChatRuntime.h"
#include "support/FakeSpeechModelEngine.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {

using Case = ModelStatus::Case;

// Progress reports as the holder's caller sees them.
struct Reports {
    // The handler can run on a holder's worker thread while the test thread calls take(), so both
    // lock.
    std::mutex mutex;
    QList<double> seen;
    std::function<void(double)> handler() {
        return [this](double f) {
            std::lock_guard lock(mutex);
            seen.append(f);
        };
    }
    // Empties the list as it returns it, so each check sees only the reports that came since the
    // previous take().
    QList<double> take() {
        std::lock_guard lock(mutex);
        return std::exchange(seen, {});
    }
};

// As base class members, the context and the reports outlive the holder in the derived fixture,
// whose answers and progress handlers refer to them.
class ModelHoldersTest : public ::testing::Test {
protected:
    TempLogFolder logs;
    bool logFolderMade = QDir().mkpath(logs.folder());
    QObject context;
    Reports reports;
};

class WhisperHolderTest : public ModelHoldersTest {
protected:
    bool prepare() {
        return *awaitAnswer<bool>(context,
                                  [&](QObject* c, auto d) { whisper.prepare(reports.handler(), c, d); });
    }
    bool load() {
        return *awaitAnswer<bool>(context,
                                  [&](QObject* c, auto d) { whisper.load(reports.handler(), c, d); });
    }
    // There are two layers here: the star takes the answer out of the wait, and the optional
    // inside is the transcription, empty when nothing is loaded or the recognition failed.
    std::optional<QString> transcribe() {
        return *awaitAnswer<std::optional<QString>>(
            context, [&](QObject* c, auto d) { whisper.transcribe("/tmp/a.caf", c, d); });
    }
    // It returns void because ASSERT_TRUE needs that; a failed assertion leaves only this helper,
    // not the test that called it.
    void unload() {
        ASSERT_TRUE(awaitDone(context, [&](QObject* c, auto d) { whisper.unload(c, d); }));
    }

    FakeSpeechModelEngine engine;
    WhisperTranscriber whisper{engine};
};

TEST_F(WhisperHolderTest, Transitions) {
    EXPECT_EQ(whisper.status(), ModelStatus::notLoaded());
    unload(); // nothing loaded: no change, no log
    EXPECT_EQ(whisper.status(), ModelStatus::notLoaded());
    EXPECT_EQ(transcribe(), std::nullopt);

    // A failed download is logged as "download failed" when prepare() asked for it; the same
    // failure under load(), at the end of this test, is logged as "load failed".
    engine.downloadError = "offline";
    EXPECT_FALSE(prepare());
    EXPECT_EQ(whisper.status(), ModelStatus::failed("offline"));
    EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Whisper download failed: offline"));

    engine.downloadError.clear();
    engine.reports = {0.25, 0.5};
    EXPECT_TRUE(prepare());
    EXPECT_EQ(whisper.status(), ModelStatus::cached());
    EXPECT_EQ(reports.take(), (QList<double>{0.25, 0.5}));

    // A report that comes after the answer reaches neither the status nor the caller.
    engine.lateReport(0.75);
    EXPECT_EQ(whisper.status(), ModelStatus::cached());
    EXPECT_TRUE(reports.take().isEmpty());

    EXPECT_TRUE(load());
    EXPECT_EQ(whisper.status(), ModelStatus::ready());
    EXPECT_TRUE(TempLogFolder::loggedText().contains("[INFO] Whisper ready (base)"));
    // Counted from here, so that the check holds whatever the steps above have downloaded. Neither
    // call may take the status from ready back to cached.
    const int downloads = engine.downloads;
    EXPECT_TRUE(load());
    EXPECT_TRUE(prepare());
    EXPECT_EQ(engine.downloads, downloads); // a loaded recogniser is reused
    EXPECT_EQ(whisper.status(), ModelStatus::ready());
    reports.take();
    engine.lateReport(0.1);
    EXPECT_EQ(whisper.status(), ModelStatus::ready());

    // Only the outer ends of the joined text are trimmed.
    engine.recognized = ModelResult<QStringList>::success({});
    unload();
    EXPECT_TRUE(load());
    // A recognition without any segment is a success with empty text; nullopt is kept for
    // failures.
    EXPECT_EQ(transcribe(), QString());
    unload();
    engine.recognized = ModelResult<QStringList>::success({" Hello world", " again\n"});
    EXPECT_TRUE(load());
    // The segments are joined with a space and then trimmed: " Hello world" and " again\n" become
    // " Hello world  again\n", then "Hello world  again". The double space inside stays.
    EXPECT_EQ(transcribe(), QString("Hello world  again"));
    engine.recognized = ModelResult<QStringList>::failure("bad audio");
    unload();
    EXPECT_TRUE(load());
    EXPECT_EQ(transcribe(), std::nullopt);
    // A failed transcription is logged but leaves the recogniser loaded, so the status remains
    // ready.
    EXPECT_EQ(whisper.status(), ModelStatus::ready());
    EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Whisper transcribe failed: bad audio"));

    unload();
    EXPECT_EQ(whisper.status(), ModelStatus::cached());
    // The four are the unloads above that found a recogniser loaded; the one at the start of the
    // test found none and logged nothing.
    EXPECT_EQ(TempLogFolder::loggedText().count("Whisper unloaded"), 4);
    unload();
    EXPECT_EQ(TempLogFolder::loggedText().count("Whisper unloaded"), 4);

    engine.buildError = "corrupt model";
    EXPECT_FALSE(load());
    EXPECT_EQ(whisper.status(), ModelStatus::failed("corrupt model"));
    EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Whisper load failed: corrupt model"));
    EXPECT_EQ(transcribe(), std::nullopt);
    // The build error is still set, yet the download error is the one reported: a load downloads
    // before it builds.
    engine.downloadError = "no network";
    EXPECT_FALSE(load());
    EXPECT_EQ(whisper.status(), ModelStatus::failed("no network"));
    EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Whisper load failed: no network"));
}

// An answer whose asker is gone is dropped, whether the asker went before the answer was posted or
// after it.
TEST_F(WhisperHolderTest, AnAnswerForAGoneAskerIsDropped) {
    // In the first round the asker dies while the worker is still held in the download; in the
    // second it dies with the answer already waiting in its event queue.
    for (const bool goneBeforePost : {true, false}) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> downloading = false;
        // At least one report is needed, because the handler below is what holds the worker.
        engine.reports = {0.5};
        auto asker = std::make_unique<QObject>();
        bool answered = false;
        whisper.prepare(
            [&](double) {
                downloading = true;
                released.wait();
            },
            asker.get(), [&](bool) { answered = true; });
        ASSERT_TRUE(eventually([&] { return downloading.load(); }));
        if (goneBeforePost)
            asker.reset();
        release.set_value();
        // The next step on the same worker begins only once the first answer is posted.
        std::atomic<bool> posted = false;
        whisper.prepare([&](double) { posted = true; }, &context, [](bool) {});
        // Yields instead of processing events: an event loop would deliver the first answer to the
        // asker while it is still alive, and the second round would test nothing.
        while (!posted)
            std::this_thread::yield();
        asker.reset();
        // Waiting for this later answer gives an earlier one that was not dropped the time to
        // arrive and set the flag.
        unload();
        EXPECT_FALSE(answered) << goneBeforePost;
    }
}

class MlxHolderTest : public ModelHoldersTest {
protected:
    using Variant = MLXSummarizer::Variant;
    bool cache(Variant v) {
        return *awaitAnswer<bool>(context,
                                  [&](QObject* c, auto d) { mlx.cache(v, reports.handler(), c, d); });
    }
    bool load(Variant v) {
        return *awaitAnswer<bool>(context, [&](QObject* c, auto d) { mlx.load(v, c, d); });
    }
    std::optional<QString> generate() {
        return *awaitAnswer<std::optional<QString>>(
            context, [&](QObject* c, auto d) { mlx.generate("prompt", "instructions", c, d); });
    }
    void unload() {
        ASSERT_TRUE(awaitDone(context, [&](QObject* c, auto d) { mlx.unload(c, d); }));
    }

    // The fakes come before the holder that is built on them, so they are also destroyed after it.
    FakeModelHub hub;
    FakeTokenizerFiles tokenizers;
    FakeChatRuntime runtime;
    MLXSummarizer mlx{runtime, hub, tokenizers};
};

TEST_F(MlxHolderTest, Transitions) {
    EXPECT_EQ(mlx.status(), ModelStatus::notLoaded());
    unload(); // nothing in memory: the buffer cache is still cleared, the status and log stay
    EXPECT_EQ(runtime.cacheClears, 1);
    EXPECT_EQ(mlx.status(), ModelStatus::notLoaded());
    EXPECT_EQ(generate(), std::nullopt);
    EXPECT_FALSE(TempLogFolder::loggedText().contains("Gemma "));

    hub.error = "offline";
    EXPECT_FALSE(cache(Variant::e2b));
    EXPECT_EQ(mlx.status(), ModelStatus::failed("offline"));
    EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Gemma cache failed: offline"));
    EXPECT_EQ(hub.fetches(), QStringList{"mlx-community|gemma-4-e2b-it-4bit|main"});

    hub.error.clear();
    hub.reports = {0.5, 1.0};
    EXPECT_TRUE(cache(Variant::e2b));
    EXPECT_EQ(mlx.status(), ModelStatus::cached());
    EXPECT_EQ(reports.take(), (QList<double>{0.5, 1.0}));
    hub.lateReport(0.3);
    EXPECT_EQ(mlx.status(), ModelStatus::cached());
    EXPECT_TRUE(reports.take().isEmpty());

    EXPECT_TRUE(load(Variant::e4b));
    EXPECT_EQ(mlx.status(), ModelStatus::ready());
    EXPECT_EQ(runtime.cacheLimit, 67108864);
    EXPECT_TRUE(tokenizers.askedStrict);
    EXPECT_TRUE(
        TempLogFolder::loggedText().contains("[INFO] Gemma ready (mlx-community/gemma-4-e4b-it-4bit)"));
    // A second load of the variant in memory is answered without the runtime: the count stays at
    // 1.
    EXPECT_TRUE(load(Variant::e4b));
    EXPECT_EQ(runtime.loads, 1);
    EXPECT_EQ(generate(), runtime.reply);

    // Caching the other variant leaves the loaded one in memory; reports then spare the status.
    EXPECT_TRUE(cache(Variant::e2b));
    // The status follows the last request, not the memory: it says cached for e2b while e4b is
    // still loaded and goes on answering.
    EXPECT_EQ(mlx.status(), ModelStatus::cached());
    EXPECT_EQ(reports.take(), (QList<double>{0.5, 1.0}));
    EXPECT_EQ(generate(), runtime.reply);
    const int fetches = hub.fetches().size();
    // Caching the variant that is in memory fetches nothing and brings the status back to ready.
    EXPECT_TRUE(cache(Variant::e4b));
    EXPECT_EQ(mlx.status(), ModelStatus::ready());
    EXPECT_EQ(hub.fetches().size(), fetches);

    runtime.replyError = "too long";
    EXPECT_EQ(generate(), std::nullopt);
    EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Gemma generate failed: too long"));
    EXPECT_EQ(mlx.status(), ModelStatus::ready());

    // A failed load of the other variant leaves nothing in memory.
    runtime.loadError = "unknown architecture";
    EXPECT_FALSE(load(Variant::e2b));
    EXPECT_EQ(mlx.status(), ModelStatus::failed("unknown architecture"));
    EXPECT_TRUE(TempLogFolder::loggedText().contains("[ERROR] Gemma load failed: unknown architecture"));
    // Cleared first, so that the empty answer below can only come from the missing model and not
    // from the reply error set earlier.
    runtime.replyError.clear();
    EXPECT_EQ(generate(), std::nullopt);

    runtime.loadError.clear();
    EXPECT_TRUE(load(Variant::e2b));
    unload();
    EXPECT_EQ(mlx.status(), ModelStatus::cached());
    EXPECT_EQ(TempLogFolder::loggedText().count("[INFO] Gemma unloaded and cache cleared"), 1);
    unload();
    EXPECT_EQ(TempLogFolder::loggedText().count("[INFO] Gemma unloaded and cache cleared"), 1);
}

// An identifier must be two non-empty parts around a single slash. The bad ones have no slash, one
// too many, or an empty part.
TEST_F(MlxHolderTest, BridgesCheckIdentifiersAndMapTheMissingTemplate) {
    HubBridge bridge(hub);
    for (const char* bad : {"gemma", "a/b/c", "/name", "space/", ""}) {
        const ModelResult<QString> result = bridge.download(bad, std::nullopt, {}, false, {});
        EXPECT_FALSE(result) << bad;
        EXPECT_EQ(result.error, QString("Invalid repository identifier: ") + bad);
    }
    // The bad identifiers were refused before the hub was asked.
    EXPECT_TRUE(hub.fetches().isEmpty());
    EXPECT_EQ(*bridge.download("org/model", std::nullopt, {}, true, {}).value, "/models/org--model");
    // Without a revision the bridge asks for "main".
    EXPECT_EQ(hub.fetches(), QStringList{"org|model|main"});

    auto upstream = std::make_shared<FakeHubTokenizer>();
    TokenizerBridge tokenizer(upstream);
    EXPECT_EQ(tokenizer.encode("four", true), QList<int>{4});
    EXPECT_EQ(tokenizer.eosToken(), "<eos>");
    EXPECT_EQ(tokenizer.applyChatTemplate({{"user", "hi"}}, {}, {}).tokens, QList<int>{1});
    // The bridge shares this tokenizer, so an error set now shows in its next call.
    upstream->templateError = HubTokenizer::TemplateError::missingChatTemplate;
    EXPECT_EQ(tokenizer.applyChatTemplate({}, {}, {}).error, ModelTokenizer::Error::missingChatTemplate);
    upstream->templateError = HubTokenizer::TemplateError::other;
    const ModelTokenizer::Templated other = tokenizer.applyChatTemplate({}, {}, {});
    EXPECT_EQ(other.error, ModelTokenizer::Error::other);
    EXPECT_EQ(other.description, "template broke");
}

} // namespace
