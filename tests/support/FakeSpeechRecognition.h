/*
 * Replaces speech recognition with settings a test changes and records it reads. Recognizers refer
 * back to the object that made them, so a changed availability reaches those already handed out,
 * and that object must outlive them. Authorization and recognizer requests are answered before the
 * call returns, while recognitions stay open until the test calls their handler.
 */
#pragma once

#include "platform/speech/SpeechRecognition.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

// A system recogniser whose answers the test gives: every recognition is kept with its handler,
// which the test calls (from any thread) as the recogniser would.
class FakeSpeechRecognition : public SpeechRecognition {
public:
    class FakeTask : public Task {
    public:
        void cancel() override { cancelled = true; }
        double heardSeconds() const override { return heard; }
        // Atomic, so that one thread can set these while another reads them.
        std::atomic<bool> cancelled{false};
        std::atomic<double> heard{0};
    };

    struct Run {
        Request request;
        ResultHandler handler;
        std::shared_ptr<FakeTask> task;
    };

    class FakeRecognizer : public Recognizer {
    public:
        explicit FakeRecognizer(FakeSpeechRecognition& owner)
            : m_owner(owner) {}
        bool isAvailable() const override { return m_owner.available; }
        bool supportsOnDeviceRecognition() const override { return m_owner.onDevice; }
        std::shared_ptr<Task> recognize(const Request& request, ResultHandler handler) override {
            auto task = std::make_shared<FakeTask>();
            // The run and the caller share one task: the test sees a cancel and can set the
            // seconds heard.
            m_owner.runs.push_back({request, std::move(handler), task});
            return task;
        }

    private:
        FakeSpeechRecognition& m_owner;
    };

    int authorizationStatus() const override { return status; }
    void requestAuthorization(std::function<void(int)> done) override {
        ++authorizationRequests;
        done(status);
    }
    void makeRecognizer(const QString& locale,
                        std::function<void(std::shared_ptr<Recognizer>)> done) override {
        locales.append(locale);
        // With `makes` false the caller gets a null recognizer.
        done(makes ? std::make_shared<FakeRecognizer>(*this) : nullptr);
    }

    // A final result of these segments; its formatted string joins their texts unless given.
    static Result finalResult(const QList<Segment>& segments, const QString& formatted = {}) {
        QStringList texts;
        for (const Segment& segment : segments)
            texts.append(segment.substring);
        // Segments "good" and "day" give "good day". The test is for null, so an empty but
        // non-null `formatted` is kept as given.
        return Result{true, {segments, formatted.isNull() ? texts.join(QLatin1Char(' ')) : formatted}};
    }

    int status = kAuthorized;
    bool makes = true;
    bool available = true;
    bool onDevice = true;
    int authorizationRequests = 0;
    QStringList locales;
    std::vector<Run> runs;
};
