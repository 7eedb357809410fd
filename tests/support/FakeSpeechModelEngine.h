#pragma once

#include "platform/models/SpeechModelEngine.h"

#include <atomic>
#include <mutex>

// A speech engine whose download and build answer as the test sets them. It keeps the last progress
// callback so a test can report after the download has ended.
class FakeSpeechModelEngine : public SpeechModelEngine {
public:
    class FakeRecognizer : public Recognizer {
    public:
        explicit FakeRecognizer(ModelResult<QStringList> result)
            : m_result(std::move(result)) {}
        ModelResult<QStringList> transcribe(const QString&) override { return m_result; }

    private:
        ModelResult<QStringList> m_result;
    };

    // Fractions reported during the download, before it answers.
    QList<double> reports;
    QString downloadError; // empty: the download succeeds
    QString buildError;    // empty: the build succeeds
    ModelResult<QStringList> recognized = ModelResult<QStringList>::success({});
    std::atomic<int> downloads = 0;
    std::atomic<int> builds = 0;

    QString name() const override { return QStringLiteral("Whisper"); }
    ModelResult<QString> download(const Progress& progress) override {
        ++downloads;
        {
            std::lock_guard lock(m_mutex);
            m_lastProgress = progress;
        }
        for (double fraction : reports)
            progress(fraction);
        if (!downloadError.isEmpty())
            return ModelResult<QString>::failure(downloadError);
        return ModelResult<QString>::success(QStringLiteral("/models/whisper-base"));
    }
    ModelResult<std::shared_ptr<Recognizer>> build(const QString&) override {
        ++builds;
        if (!buildError.isEmpty())
            return ModelResult<std::shared_ptr<Recognizer>>::failure(buildError);
        return ModelResult<std::shared_ptr<Recognizer>>::success(
            std::make_shared<FakeRecognizer>(recognized));
    }

    // A report from the engine's own thread after the download answered.
    void lateReport(double fraction) {
        Progress progress;
        {
            std::lock_guard lock(m_mutex);
            progress = m_lastProgress;
        }
        if (progress)
            progress(fraction);
    }

private:
    std::mutex m_mutex;
    Progress m_lastProgress;
};
