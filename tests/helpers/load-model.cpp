// Reads a model folder through the models module as the application does, in a process of its own so
// that its peak memory can be read and a crash stays its own. Prints "ok" (for a tokenizer with the
// number of tokens of the folder's text.txt) or "failed: <message>", then on a second line by how
// many KB the peak resident size grew during the call.
//
// usage: quinble-load-model tokenizer|speech|chat FOLDER [ADDRESS-SPACE-MB]
#include "platform/models/LoadedChatRuntime.h"
#include "platform/models/LoadedSpeechModelEngine.h"
#include "platform/models/LoadedTokenizerFiles.h"
#include "platform/models/ModelHub.h"
#include "tools/smart-notes/TransformersLoader.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>

namespace {

// The folder is on disk already: nothing is fetched.
class LocalFolder : public ModelHub, public ModelDownloader {
public:
    explicit LocalFolder(QString folder)
        : m_folder(std::move(folder)) {}
    ModelResult<QString> snapshot(const QString&, const QString&, const QString&, const QStringList&,
                                  const ModelHub::Progress&) override {
        return ModelResult<QString>::success(m_folder);
    }
    ModelResult<QString> download(const QString&, const std::optional<QString>&, const QStringList&, bool,
                                  const ChatRuntimeTypes::Progress&) override {
        return ModelResult<QString>::success(m_folder);
    }

private:
    QString m_folder;
};

ModelResult<QString> readTokenizer(const QString& folder) {
    LoadedTokenizerFiles files;
    const ModelResult<std::shared_ptr<HubTokenizer>> tokenizer = files.load(folder, true);
    if (!tokenizer)
        return ModelResult<QString>::failure(tokenizer.error);
    QFile text(folder + QStringLiteral("/text.txt"));
    const QString content = text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
    return ModelResult<QString>::success(QString::number((*tokenizer.value)->encode(content, false).size()));
}

ModelResult<QString> buildSpeech(const QString& folder) {
    LocalFolder hub(folder);
    LoadedSpeechModelEngine engine(hub);
    const auto recognizer = engine.build(folder);
    return recognizer ? ModelResult<QString>::success({}) : ModelResult<QString>::failure(recognizer.error);
}

ModelResult<QString> loadChat(const QString& folder) {
    LocalFolder downloader(folder);
    LoadedTokenizerFiles files;
    TransformersLoader tokenizers(files);
    LoadedChatRuntime runtime;
    ChatRuntimeTypes::ModelConfiguration configuration;
    configuration.repository = QStringLiteral("org/model");
    const auto container = runtime.load(configuration, downloader, tokenizers, {});
    return container ? ModelResult<QString>::success({}) : ModelResult<QString>::failure(container.error);
}

// The peak of this program's own memory: getrusage's would count the parent's at the fork.
long peakKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    if (arguments.size() > 3) {
        const rlim_t bytes = arguments[3].toULongLong() * 1024 * 1024;
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    const QString kind = arguments[1];
    const QString folder = arguments[2];
    const long before = peakKilobytes();
    const ModelResult<QString> result = kind == QLatin1String("tokenizer") ? readTokenizer(folder)
                                        : kind == QLatin1String("speech")  ? buildSpeech(folder)
                                                                           : loadChat(folder);
    const long grown = peakKilobytes() - before;
    if (result)
        std::printf("ok %s\n%ld\n", qPrintable(*result.value), grown);
    else
        std::printf("failed: %s\n%ld\n", qPrintable(result.error), grown);
    return 0;
}
