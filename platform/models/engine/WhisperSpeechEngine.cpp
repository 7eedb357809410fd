#include "platform/models/engine/WhisperSpeechEngine.h"

#include "ml/audio/SpeechAudio.h"
#include "ml/speech/WhisperModel.h"
#include "platform/models/ModelHub.h"

#include <QFile>

#include <mutex>

namespace {

// The model runs one transcription at a time.
class WhisperRecognizer : public SpeechModelEngine::Recognizer {
public:
    explicit WhisperRecognizer(std::unique_ptr<WhisperModel> model)
        : m_model(std::move(model)) {}

    ModelResult<QStringList> transcribe(const QString& audioPath) override {
        std::lock_guard lock(m_mutex);
        std::string error;
        std::unique_ptr<SpeechAudio> audio =
            SpeechAudio::open(QFile::encodeName(audioPath).toStdString(), &error);
        if (!audio)
            return ModelResult<QStringList>::failure(QString::fromStdString(error));
        QStringList texts;
        std::vector<float> window;
        while (audio->read(LogMel::kWindowSamples, &window, &error) && !window.empty()) {
            const std::vector<std::string> pieces = m_model->transcribe(window.data(), window.size());
            for (const std::string& piece : pieces) {
                const QString text = QString::fromStdString(piece).trimmed();
                if (!text.isEmpty())
                    texts << text;
            }
        }
        if (!error.empty())
            return ModelResult<QStringList>::failure(QString::fromStdString(error));
        return ModelResult<QStringList>::success(texts);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<WhisperModel> m_model;
};

} // namespace

SpeechModelEngine* quinbleCreateSpeechModelEngine(EngineLog /*log*/, ModelHub& hub) {
    return new WhisperSpeechEngine(hub);
}

ModelResult<QString> WhisperSpeechEngine::download(const Progress& progress) {
    return m_hub.snapshot(QStringLiteral("openai"), QStringLiteral("whisper-base"), QStringLiteral("main"),
                          {QStringLiteral("*.json"), QStringLiteral("model.safetensors")}, progress);
}

ModelResult<std::shared_ptr<SpeechModelEngine::Recognizer>>
WhisperSpeechEngine::build(const QString& modelFolder) {
    std::string error;
    std::unique_ptr<WhisperModel> model =
        WhisperModel::load(QFile::encodeName(modelFolder).toStdString(), &error);
    if (!model)
        return ModelResult<std::shared_ptr<Recognizer>>::failure(
            QStringLiteral("The speech model cannot be loaded: ") + QString::fromStdString(error));
    return ModelResult<std::shared_ptr<Recognizer>>::success(
        std::make_shared<WhisperRecognizer>(std::move(model)));
}
