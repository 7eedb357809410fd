#pragma once

#include "platform/media/MediaEngine.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

// Writes `outputBytes` for every call, unless the source's file name is set to fail; keeps every
// call. Calls arrive on worker threads: read and set its state through the methods, which lock.
class FakeMediaEngine : public MediaEngine {
public:
    enum class Kind { video, audio, image };
    struct Call {
        Kind kind;
        QString source;
        QList<ExportPreset> presets; // video
        Container container;         // video, audio
        ImageRequest image;          // image
    };

    // What every successful call writes.
    void setOutputBytes(QByteArray bytes) {
        std::lock_guard lock(m_mutex);
        m_outputBytes = std::move(bytes);
    }
    // Calls on a source of this file name fail so, before anything is written.
    void failFor(const QString& fileName, MediaConverter::Failure failure) {
        std::lock_guard lock(m_mutex);
        m_failures.insert(fileName, std::move(failure));
    }
    // Fractions a video export reports, each followed by a short pause so the sampler sees it.
    void setProgressSteps(QList<double> steps) {
        std::lock_guard lock(m_mutex);
        m_steps = std::move(steps);
    }
    // Every call waits (until released or cancelled) before it writes: a run stays in progress.
    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_wake.notify_all();
    }
    QList<Call> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::optional<MediaConverter::Failure> exportVideo(const QString& source,
                                                       const QList<ExportPreset>& presets,
                                                       Container container, Job& job) override {
        return perform({Kind::video, source, presets, container, {}}, job);
    }
    std::optional<MediaConverter::Failure> convertAudio(const QString& source, Container container,
                                                        Job& job) override {
        return perform({Kind::audio, source, {}, container, {}}, job);
    }
    std::optional<MediaConverter::Failure> reencodeImage(const QString& source, const ImageRequest& request,
                                                         Job& job) override {
        return perform({Kind::image, source, {}, Container::mp4, request}, job);
    }

private:
    std::optional<MediaConverter::Failure> perform(const Call& call, Job& job) {
        std::unique_lock lock(m_mutex);
        m_calls.append(call);
        while (m_held && !job.cancelled)
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
        if (job.cancelled)
            return MediaConverter::Failure::cancel();
        if (auto failure = m_failures.find(QFileInfo(call.source).fileName()); failure != m_failures.end())
            return *failure;
        const QList<double> steps = call.kind == Kind::video ? m_steps : QList<double>{};
        const QByteArray bytes = m_outputBytes;
        lock.unlock();
        for (double step : steps) {
            if (job.progress)
                job.progress(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(350));
        }
        const int fd = job.openOutput();
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return MediaConverter::Failure::of(MediaConverter::ConvertError::writeFailed);
        return std::nullopt;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_outputBytes = QByteArrayLiteral("fake output");
    QHash<QString, MediaConverter::Failure> m_failures;
    QList<double> m_steps;
    bool m_held = false;
    QList<Call> m_calls;
};
