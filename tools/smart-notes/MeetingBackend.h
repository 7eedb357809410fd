#pragma once

#include "app/AppPorts.h"
#include "tools/smart-notes/MLXSummarizer.h"
#include "tools/smart-notes/MeetingPipeline.h"
#include "tools/smart-notes/ModelWorker.h"
#include "tools/smart-notes/WhisperTranscriber.h"

#include <QObject>

// The meeting pipeline over the system: the recorder, the transcriber and the summarizer with the
// two local-model holders, which it owns. Created at start-up but cheap: every engine starts on
// first use.
class MeetingBackend : public QObject, public MeetingPipeline {
    Q_OBJECT
public:
    explicit MeetingBackend(const AppPorts& ports, QObject* parent = nullptr);
    ~MeetingBackend() override;

    WhisperTranscriber& whisper() { return m_whisper; }
    MLXSummarizer& mlx() { return m_mlx; }

    void authorizeSpeech(std::function<void(bool)> done) override;
    void requestMicrophone(std::function<void(bool)> done) override;
    void startCapture(std::function<void(Started)> done) override;
    QList<Output> leftovers() override;
    void transcribe(const std::optional<QString>& systemPath, const std::optional<QString>& micPath,
                    TranscriptionEngine engine, std::function<void(int, double)> heard,
                    std::function<void(QList<TranscriptLine>)> done) override;
    void cancelTranscription() override;
    void summarize(const QString& transcript, MeetingSummarizer::Engine engine,
                   std::function<void(MeetingSummary)> done) override;

private:
    // A copy: the caller's set of ports may be a temporary.
    const AppPorts m_ports;
    WhisperTranscriber m_whisper;
    MLXSummarizer m_mlx;
    ModelWorker m_stops; // a recorder's stop waits for its writer; never on the GUI thread
    std::shared_ptr<std::atomic<bool>> m_cancelled; // the transcription under way's
};
