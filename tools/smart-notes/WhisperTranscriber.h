#pragma once

#include "platform/models/SpeechModelEngine.h"
#include "tools/smart-notes/ModelStatus.h"
#include "tools/smart-notes/ModelWorker.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Holds the local speech model: downloads it, builds a recogniser, transcribes files with it and
// drops it again. Its steps run one at a time on its own worker, and downloads from the page on a
// second one, so that an unload never waits for a download; answers come back on the thread of the
// context given.
class WhisperTranscriber {
public:
    using Status = ModelStatus;
    using Progress = std::function<void(double)>;

    explicit WhisperTranscriber(SpeechModelEngine& engine);

    // Readable from any thread.
    Status status() const;

    // Fetches the model without loading it; true when it is on disk or already loaded.
    void prepare(Progress progress, QObject* context, std::function<void(bool)> done);
    // True when a recogniser is loaded at the end. Never waits for a download under way: then it
    // answers false at once and leaves the status to the download.
    void load(Progress progress, QObject* context, std::function<void(bool)> done);
    // The joined, trimmed text; nothing without a recogniser or when transcription failed.
    void transcribe(const QString& audioPath, QObject* context,
                    std::function<void(std::optional<QString>)> done);
    void unload(QObject* context, std::function<void()> done);

private:
    void setStatus(const Status& status);
    bool hasRecognizer() const;
    // Runs the engine's download, passing reports on only while it lasts; the caller holds the fetch
    // lock.
    ModelResult<QString> download(const Progress& progress);
    bool prepareNow(const Progress& progress);
    bool loadNow(const Progress& progress);
    std::optional<QString> transcribeNow(const QString& audioPath);
    void unloadNow();

    SpeechModelEngine& m_engine;
    mutable std::mutex m_mutex;
    Status m_status;
    std::shared_ptr<SpeechModelEngine::Recognizer> m_pipe;
    std::mutex m_fetching; // one download at a time
    ModelWorker m_worker;  // last: they wait for the steps before the rest goes
    ModelWorker m_downloads;
};
