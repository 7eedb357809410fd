#include "platform/models/LoadedChatRuntime.h"
#include "platform/models/LoadedSpeechModelEngine.h"
#include "platform/models/LoadedTokenizerFiles.h"
#include "platform/models/ModelHub.h"

#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Nothing may be fetched or read when the engine is missing.
class RefusingHub : public ModelHub {
public:
    ModelResult<QString> snapshot(const QString&, const QString&, const QString&, const QStringList&,
                                  const Progress&) override {
        // ADD_FAILURE marks the test failed but does not leave the function, so a result is still
        // returned. Its text, "asked", differs from the error the tests expect, so the comparison
        // at the caller fails as well.
        ADD_FAILURE() << "the hub was asked for files";
        return ModelResult<QString>::failure(QStringLiteral("asked"));
    }
};
class RefusingDownloader : public ModelDownloader {
public:
    ModelResult<QString> download(const QString&, const std::optional<QString>&, const QStringList&, bool,
                                  const ChatRuntimeTypes::Progress&) override {
        ADD_FAILURE() << "the downloader was asked for files";
        return ModelResult<QString>::failure(QStringLiteral("asked"));
    }
};
// Serves both engine tests: a chat load has to stop at its failed fetch, or at the missing module,
// before it gets as far as a tokenizer.
class RefusingTokenizers : public ModelTokenizerLoader {
public:
    ModelResult<std::shared_ptr<ModelTokenizer>> load(const QString&) override {
        ADD_FAILURE() << "a tokenizer was read";
        return ModelResult<std::shared_ptr<ModelTokenizer>>::failure(QStringLiteral("asked"));
    }
};

// Answers every fetch with an error of its own and keeps what was asked.
class OfflineHub : public ModelHub {
public:
    ModelResult<QString> snapshot(const QString& nameSpace, const QString& name, const QString& revision,
                                  const QStringList& patterns, const Progress&) override {
        // One line per request, such as "openai/whisper-base@main *.json,model.safetensors", so a
        // single comparison covers repository, revision and patterns.
        asked << nameSpace + '/' + name + '@' + revision + ' ' + patterns.join(QLatin1Char(','));
        return ModelResult<QString>::failure(QStringLiteral("the hub is offline"));
    }
    QStringList asked;
};
class OfflineDownloader : public ModelDownloader {
public:
    ModelResult<QString> download(const QString& repository, const std::optional<QString>& revision,
                                  const QStringList& patterns, bool,
                                  const ChatRuntimeTypes::Progress&) override {
        // A request without a revision would leave nothing between the @ and the space, and so
        // would not match the "@main" the test expects.
        asked << repository + '@' + revision.value_or(QString()) + ' ' + patterns.join(QLatin1Char(','));
        return ModelResult<QString>::failure(QStringLiteral("the downloader is offline"));
    }
    QStringList asked;
};

// A log that cannot be opened reads as empty: that satisfies a check that a message is absent and
// fails a check that it is present.
QString loggedText() {
    FileLog::shared().drain();
    QFile file(FileLog::shared().logPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(ModelsModule, IsFoundBesideTheProgramAndHoldsTheThreeFactories) {
    const QString path = engineModulePath(QStringLiteral("quinble-models"));
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    QLibrary module(path);
    // resolve() loads the library on first use and looks the names up as written, so the factories
    // have to be exported with C linkage.
    for (const char* factory :
         {"quinbleCreateSpeechModelEngine", "quinbleCreateChatRuntime", "quinbleCreateTokenizerFiles"})
        EXPECT_NE(module.resolve(factory), nullptr) << factory << ": " << module.errorString().toStdString();
}

// Each call reaches the engine in the module: fetches go to the application's hub and downloader,
// reads to the module's own readers.
TEST(ModelsModule, CallsReachTheEnginesInTheModule) {
    QTemporaryDir empty;
    OfflineHub hub;
    OfflineDownloader downloader;
    RefusingTokenizers tokenizers;
    LoadedSpeechModelEngine speech(hub);
    LoadedTokenizerFiles tokenizerFiles;
    LoadedChatRuntime runtime;
    ChatRuntimeTypes::ModelConfiguration configuration;
    configuration.repository = QStringLiteral("mlx-community/gemma-4-e2b-it-4bit");

    EXPECT_EQ(speech.download({}).error, QStringLiteral("the hub is offline"));
    EXPECT_EQ(hub.asked, QStringList{QStringLiteral("openai/whisper-base@main *.json,model.safetensors")});
    // The folder exists but holds no files, so the error comes from reading. Only its beginning is
    // compared, which leaves the detail after the colon free to change.
    EXPECT_TRUE(
        speech.build(empty.path()).error.startsWith(QLatin1String("The speech model cannot be loaded: ")));
    EXPECT_TRUE(tokenizerFiles.load(empty.path(), true)
                    .error.startsWith(QLatin1String("The tokenizer cannot be read: ")));
    runtime.setCacheLimit(1024);
    EXPECT_EQ(runtime.download(configuration, downloader, {}).error,
              QStringLiteral("the downloader is offline"));
    EXPECT_EQ(runtime.load(configuration, downloader, tokenizers, {}).error,
              QStringLiteral("the downloader is offline"));
    const QString fetch =
        QStringLiteral("mlx-community/gemma-4-e2b-it-4bit@main *.json,*.safetensors,*.jinja");
    // Two equal entries: load() asks the downloader itself, with the same patterns, after
    // download() has already failed.
    EXPECT_EQ(downloader.asked, (QStringList{fetch, fetch}));
    runtime.clearCache();
}

// Without the module every model call fails with one reason before anything is fetched, and the clear
// that ends every recording does not try to load it.
TEST(ModelsModule, WhenMissingEveryCallFailsBeforeFetchingAndAClearLoadsNothing) {
    TempLogFolder logs;
    ASSERT_TRUE(QDir().mkpath(logs.folder()));
    QTemporaryDir folder;
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-folder/libquinble-models.so"));
    RefusingHub hub;
    RefusingDownloader downloader;
    RefusingTokenizers tokenizers;
    LoadedSpeechModelEngine speech(hub, missing);
    LoadedTokenizerFiles tokenizerFiles(missing);
    LoadedChatRuntime runtime(missing);

    // Has to come before the calls below, since they log the very message that is checked for
    // here.
    runtime.clearCache();
    EXPECT_FALSE(loggedText().contains(QLatin1String("Engine module unavailable")))
        << loggedText().toStdString();

    ChatRuntimeTypes::ModelConfiguration configuration;
    configuration.repository = QStringLiteral("mlx-community/gemma-4-e2b-it-4bit");
    // The calls run here, in the order listed, while the array is filled; the loop only compares
    // the errors they left.
    const std::pair<const char*, QString> failures[] = {
        {"speech download", speech.download({}).error},
        {"speech build", speech.build(folder.path()).error},
        {"tokenizer", tokenizerFiles.load(folder.path(), true).error},
        {"chat download", runtime.download(configuration, downloader, {}).error},
        {"chat load", runtime.load(configuration, downloader, tokenizers, {}).error},
    };
    for (const auto& [call, error] : failures)
        EXPECT_EQ(error, localModelsUnavailable()) << call;
    // Neither call returns anything to check: they only have to come back without the module, even
    // after loading it has failed.
    runtime.setCacheLimit(1024);
    runtime.clearCache();
    EXPECT_EQ(speech.name(), QStringLiteral("Whisper"));
    EXPECT_TRUE(loggedText().contains(QLatin1String("Engine module unavailable")))
        << loggedText().toStdString();
}

} // namespace
