#include "tools/smart-notes/MeetingBackend.h"

#include "app/AppPorts.h"
#include "platform/audio/MicrophoneAccess.h"

MeetingBackend::MeetingBackend(const AppPorts& ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
    , m_whisper(ports.speechModels)
    , m_mlx(ports.chatRuntime, ports.modelHub, ports.tokenizerFiles) {}

MeetingBackend::~MeetingBackend() = default;

void MeetingBackend::authorizeSpeech(std::function<void(bool)> done) {
    ModelWorker::answer(this, [done = std::move(done)] { done(true); });
}

void MeetingBackend::requestMicrophone(std::function<void(bool)> done) {
    m_ports.microphoneAccess.request(std::move(done));
}

void MeetingBackend::startCapture(std::function<void(Started)> done) {
    ModelWorker::answer(this, [done = std::move(done)] {
        done(Started{nullptr, QStringLiteral("PENDING")});
    });
}

void MeetingBackend::transcribe(const std::optional<QString>&, const std::optional<QString>&,
                                TranscriptionEngine, std::function<void(QList<TranscriptLine>)> done) {
    ModelWorker::answer(this, [done = std::move(done)] { done({}); });
}

void MeetingBackend::summarize(const QString& transcript, MeetingSummarizer::Engine engine,
                               std::function<void(MeetingSummary)> done) {
    MeetingSummarizer::summarize(transcript, engine,
                                 {m_mlx, m_ports.systemLanguageModel, m_ports.lexicalTagger}, this,
                                 std::move(done));
}
