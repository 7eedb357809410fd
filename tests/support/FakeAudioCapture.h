#pragma once

#include "platform/audio/AudioCapture.h"

#include <QHash>
#include <QList>

#include <mutex>

// A sound server in memory: sources by name, a default sink, how far opening a stream gets, and the
// running streams' sinks for the test to feed.
class FakeAudioCapture : public AudioCapture {
public:
    std::optional<QString> defaultSink = QStringLiteral("speakers");
    std::optional<CaptureSource> microphone = CaptureSource{"mic", CaptureFormat{48000, 1}};
    QHash<QString, CaptureSource> monitors{
        {"speakers", CaptureSource{"speakers.monitor", CaptureFormat{44100, 2}}}};
    // Per source: how far its next stream gets (started when absent).
    QHash<QString, Step> steps;
    QStringList opened; // sources of every stream asked for, in order
    QStringList running;

    std::optional<QString> defaultSinkName() override { return defaultSink; }
    std::optional<CaptureSource> defaultSource(CaptureError& error) override {
        if (!microphone)
            error = CaptureError{5, "No such entity", true};
        return microphone;
    }
    std::optional<CaptureSource> monitorOf(const QString& sink) override {
        if (!monitors.contains(sink))
            return std::nullopt;
        return monitors.value(sink);
    }
    Opened record(const QString& source, const CaptureFormat&, Sink sink, Lost lost) override {
        opened.append(source);
        Opened result;
        result.step = steps.value(source, Step::started);
        if (result.step != Step::started) {
            result.error = CaptureError{7, "Timeout"};
            return result;
        }
        std::lock_guard lock(m_mutex);
        m_sinks.insert(source, std::move(sink));
        m_lost.insert(source, std::move(lost));
        running.append(source);
        result.stream = std::make_unique<FakeStream>(*this, source);
        return result;
    }

    // Ends a running stream as a dying server would; false when no stream of that source runs.
    bool lose(const QString& source, const CaptureError& error) {
        std::lock_guard lock(m_mutex);
        const auto lost = m_lost.find(source);
        if (lost == m_lost.end() || !m_sinks.contains(source))
            return false;
        m_sinks.remove(source);
        (*lost)(error);
        return true;
    }

    // Delivers samples as the server would; false when no stream of that source runs.
    bool feed(const QString& source, const QList<float>& samples, qsizetype frames) {
        std::lock_guard lock(m_mutex);
        const auto sink = m_sinks.find(source);
        if (sink == m_sinks.end())
            return false;
        (*sink)(samples.isEmpty() ? nullptr : samples.constData(), frames);
        return true;
    }

private:
    class FakeStream : public Stream {
    public:
        FakeStream(FakeAudioCapture& owner, QString source)
            : m_owner(owner)
            , m_source(std::move(source)) {}
        ~FakeStream() override {
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_sinks.remove(m_source);
            m_owner.m_lost.remove(m_source);
            m_owner.running.removeOne(m_source);
        }

    private:
        FakeAudioCapture& m_owner;
        QString m_source;
    };

    std::mutex m_mutex;
    QHash<QString, Sink> m_sinks;
    QHash<QString, Lost> m_lost;
};
