/*
 * Turns recordings into text with a Whisper model run inside this process. The engine fetches the
 * model files through the hub and builds a recogniser over the folder it is given; the recogniser
 * owns the loaded model, reads a recording window by window and gathers the texts into one list.
 * Download, build and transcribe do their work inside guardedCall, so an exception becomes a
 * failed result, while ordinary failures arrive as error strings from the audio and model classes.
 */
#include "platform/models/engine/WhisperSpeechEngine.h"

#include "ml/audio/SpeechAudio.h"
#include "ml/speech/WhisperModel.h"
#include "platform/models/ModelHub.h"
#include "platform/models/engine/GuardedCall.h"

#include <QFile>

#include <mutex>

namespace {

// The model runs one transcription at a time.
class WhisperRecognizer : public SpeechModelEngine::Recognizer {
public:
    explicit WhisperRecognizer(std::unique_ptr<WhisperModel> model)
        : m_model(std::move(model)) {}

    ModelResult<QStringList> transcribe(const QString& audioPath) override {
        return guardedCall<QStringList>(QStringLiteral("The transcription failed: "),
                                        [&] { return transcribeNow(audioPath); });
    }

private:
    ModelResult<QStringList> transcribeNow(const QString& audioPath) {
        // Taken before the file is opened, so a second caller waits here until the first one's
        // whole recording is done.
        std::lock_guard lock(m_mutex);
        std::string error;
        std::unique_ptr<SpeechAudio> audio =
            SpeechAudio::open(QFile::encodeName(audioPath).toStdString(), &error);
        if (!audio)
            return ModelResult<QStringList>::failure(QString::fromStdString(error));
        QStringList texts;
        std::vector<float> window;
        // The loop ends on an empty window as well as on a failed read; the error text checked
        // afterwards tells the two apart.
        while (audio->read(LogMel::kWindowSamples, &window, &error) && !window.empty()) {
            const std::vector<std::string> pieces = m_model->transcribe(window.data(), window.size());
            for (const std::string& piece : pieces) {
                const QString text = QString::fromStdString(piece).trimmed();
                if (!text.isEmpty())
                    texts << text;
            }
        }
        // A read error drops the texts already gathered: the caller gets the whole recording or a
        // failure, not a part.
        if (!error.empty())
            return ModelResult<QStringList>::failure(QString::fromStdString(error));
        return ModelResult<QStringList>::success(texts);
    }

    std::mutex m_mutex;
    std::unique_ptr<WhisperModel> m_model;
};

} // namespace

SpeechModelEngine* quinbleCreateSpeechModelEngine(EngineLog /*log*/, ModelHub& hub) {
    return new WhisperSpeechEngine(hub);
}

ModelResult<QString> WhisperSpeechEngine::download(const Progress& progress) {
    return guardedCall<QString>(QStringLiteral("The download failed: "), [&] {
        return m_hub.snapshot(QStringLiteral("openai"), QStringLiteral("whisper-base"),
                              QStringLiteral("main"),
                              {QStringLiteral("*.json"), QStringLiteral("model.safetensors")}, progress);
    });
}

ModelResult<std::shared_ptr<SpeechModelEngine::Recognizer>>
WhisperSpeechEngine::build(const QString& modelFolder) {
    using Result = ModelResult<std::shared_ptr<Recognizer>>;
    const QString failure = QStringLiteral("The speech model cannot be loaded: ");
    return guardedCall<std::shared_ptr<Recognizer>>(failure, [&] {
        std::string error;
        std::unique_ptr<WhisperModel> model =
            WhisperModel::load(QFile::encodeName(modelFolder).toStdString(), &error);
        // guardedCall puts the prefix only before exceptions, so a load error returned from here
        // has to carry it itself.
        if (!model)
            return Result::failure(failure + QString::fromStdString(error));
        return Result::success(std::make_shared<WhisperRecognizer>(std::move(model)));
    });
}
