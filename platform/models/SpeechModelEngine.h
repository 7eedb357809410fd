#pragma once

#include "platform/models/ModelResult.h"

#include <QStringList>

#include <functional>
#include <memory>

// The on-device speech-recognition component: fetches the "base" model into its local store, builds
// a recogniser from it and runs it on audio files. Every call blocks; callers run it on a worker.
class SpeechModelEngine {
public:
    // Fraction completed, 0 to 1, on whatever thread the download reports from.
    using Progress = std::function<void(double)>;

    class Recognizer {
    public:
        virtual ~Recognizer() = default;
        // The text of each result, in order.
        virtual ModelResult<QStringList> transcribe(const QString& audioPath) = 0;
    };

    virtual ~SpeechModelEngine() = default;
    // Heads the log lines.
    virtual QString name() const = 0;
    // The local folder of the model files.
    virtual ModelResult<QString> download(const Progress& progress) = 0;
    virtual ModelResult<std::shared_ptr<Recognizer>> build(const QString& modelFolder) = 0;
};
