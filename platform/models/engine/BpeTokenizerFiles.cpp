/*
 * Builds a tokenizer from a model folder in three steps: the vocabulary file, the special tokens
 * from the config file, then a check for a chat template. The first two can fail the load, each
 * with its own reason behind a common prefix; a missing template is only recorded, and shows up
 * later when a chat prompt is laid out. load() wraps the whole read in a guarded call.
 */
#include "platform/models/engine/BpeTokenizerFiles.h"

#include "ml/chat/ChatTemplate.h"
#include "ml/tokenizer/BpeTokenizer.h"
#include "platform/models/engine/BpeHubTokenizer.h"
#include "platform/models/engine/GuardedCall.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Far more than any tokenizer_config.json, which is read whole.
constexpr qint64 kMaxConfigBytes = 16 * 1024 * 1024;

// A special token is written as its text or as an object with "content".
std::optional<QString> tokenText(const QJsonValue& value) {
    // Both "<s>" and {"content": "<s>"} give <s>. A null, a missing key or an object without a
    // text "content" gives nothing, which counts as having no such token.
    if (value.isString())
        return value.toString();
    if (value.isObject() && value.toObject().value(QLatin1String("content")).isString())
        return value.toObject().value(QLatin1String("content")).toString();
    return std::nullopt;
}

// The special tokens; a folder without the file has none.
std::optional<BpeHubTokenizer::Specials> readSpecials(const QString& path, QString* error) {
    QFile file(path);
    // A missing file is a success with empty specials, unlike an unreadable one, which returns
    // nullopt and sets the error.
    if (!file.exists())
        return BpeHubTokenizer::Specials{};
    // The size is tested before opening, so an oversized file is never read into memory. A file of
    // exactly 16777216 bytes still passes.
    if (file.size() > kMaxConfigBytes || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Malformed or empty JSON parses to a null document, so this test catches it along with a
    // top-level array.
    if (!document.isObject()) {
        *error = path + QStringLiteral(" is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject config = document.object();
    // The values follow the field order of Specials: bos, eos, unknown, addBos. A missing or
    // non-boolean "add_bos_token" counts as false.
    return BpeHubTokenizer::Specials{tokenText(config.value(QLatin1String("bos_token"))),
                                     tokenText(config.value(QLatin1String("eos_token"))),
                                     tokenText(config.value(QLatin1String("unk_token"))),
                                     config.value(QLatin1String("add_bos_token")).toBool(false)};
}

} // namespace

TokenizerFiles* quinbleCreateTokenizerFiles(EngineLog /*log*/) {
    return new BpeTokenizerFiles;
}

ModelResult<std::shared_ptr<HubTokenizer>> BpeTokenizerFiles::load(const QString& modelFolder,
                                                                   bool /*strict*/) {
    return guardedCall<std::shared_ptr<HubTokenizer>>(QStringLiteral("The tokenizer cannot be read: "),
                                                      [&] { return read(modelFolder); });
}

ModelResult<std::shared_ptr<HubTokenizer>> BpeTokenizerFiles::read(const QString& modelFolder) {
    using Result = ModelResult<std::shared_ptr<HubTokenizer>>;
    const QDir folder(modelFolder);
    std::string failure;
    // encodeName turns the Qt path into the bytes the file system expects, since the reader takes
    // a std::string.
    std::unique_ptr<BpeTokenizer> tokenizer = BpeTokenizer::load(
        QFile::encodeName(folder.filePath(QStringLiteral("tokenizer.json"))).toStdString(), &failure);
    if (!tokenizer)
        return Result::failure(QStringLiteral("The tokenizer cannot be read: ") +
                               QString::fromStdString(failure));
    QString error;
    std::optional<BpeHubTokenizer::Specials> specials =
        readSpecials(folder.filePath(QStringLiteral("tokenizer_config.json")), &error);
    // The error text is set on each path that returns nullopt, so it is filled in here.
    if (!specials)
        return Result::failure(QStringLiteral("The tokenizer cannot be read: ") + error);
    const bool hasTemplate = ChatTemplate::present(QFile::encodeName(modelFolder).toStdString());
    return Result::success(std::make_shared<BpeHubTokenizer>(std::move(tokenizer), *specials, hasTemplate));
}
