/*
 * Parks the callback of each asynchronous request in a queue for its kind. The test then answers
 * the oldest entry of whichever queue it picks, so different kinds can finish in any order while
 * one kind stays first in, first out. Permission, start and stop answers run the callback at once;
 * transcriptions and summaries are handed over whole, and the test runs their callbacks itself.
 * The queues have no lock, so requests and answers belong on one thread.
 */
#pragma once

#include "tools/smart-notes/MeetingPipeline.h"

#include <deque>
#include <utility>

// Every step waits until the test completes it by hand, so races between steps can be played out
// in any order.
class FakeMeetingPipeline : public MeetingPipeline {
public:
    class FakeCapture : public Capture {
    public:
        explicit FakeCapture(FakeMeetingPipeline& owner)
            : m_owner(owner) {}
        void setStartedAt(std::chrono::steady_clock::time_point at) override { startedAt = at; }
        std::optional<QString> failure() const override { return failed; }
        // Queued in the pipeline rather than the capture, so the stop can still be answered after
        // the capture is gone.
        void stop(std::function<void(Output)> done) override { m_owner.stops.push_back(std::move(done)); }
        std::optional<std::chrono::steady_clock::time_point> startedAt;
        std::optional<QString> failed;

    private:
        FakeMeetingPipeline& m_owner;
    };
    struct Transcription {
        std::optional<QString> systemPath;
        std::optional<QString> micPath;
        TranscriptionEngine engine;
        std::function<void(int, double)> heard;
        std::function<void(QList<TranscriptLine>)> done;
    };
    struct Summary {
        QString text;
        MeetingSummarizer::Engine engine;
        std::function<void(MeetingSummary)> done;
    };

    std::deque<std::function<void(bool)>> speechAsks;
    std::deque<std::function<void(bool)>> microphoneAsks;
    std::deque<std::function<void(Started)>> starts;
    std::deque<std::function<void(Output)>> stops;
    std::deque<Transcription> transcriptions;
    std::deque<Summary> summaries;
    // Not owned: it points at the capture given away by startSucceeds() and is valid only while
    // the receiver keeps that capture.
    FakeCapture* lastCapture = nullptr;
    QList<Output> leftBehind; // what leftovers() answers, once
    int cancels = 0;

    void authorizeSpeech(std::function<void(bool)> done) override { speechAsks.push_back(std::move(done)); }
    void requestMicrophone(std::function<void(bool)> done) override {
        microphoneAsks.push_back(std::move(done));
    }
    void startCapture(std::function<void(Started)> done) override { starts.push_back(std::move(done)); }
    QList<Output> leftovers() override { return std::exchange(leftBehind, {}); }
    void transcribe(const std::optional<QString>& systemPath, const std::optional<QString>& micPath,
                    TranscriptionEngine engine, std::function<void(int, double)> heard,
                    std::function<void(QList<TranscriptLine>)> done) override {
        transcriptions.push_back({systemPath, micPath, engine, std::move(heard), std::move(done)});
    }
    // Only counts. Queued transcriptions stay, so a test can still deliver a result that arrives
    // after the cancel.
    void cancelTranscription() override { ++cancels; }
    void summarize(const QString& transcript, MeetingSummarizer::Engine engine,
                   std::function<void(MeetingSummary)> done) override {
        summaries.push_back({transcript, engine, std::move(done)});
    }

    // Completing the oldest pending step of each kind.
    template <typename Queue, typename Value> static void complete(Queue& queue, Value value) {
        // Taken off the queue before it runs, because the callback may request the same step again
        // and push to this queue. The queue must not be empty: front() on an empty deque is
        // undefined.
        auto done = std::move(queue.front());
        queue.pop_front();
        done(std::move(value));
    }
    void answerSpeech(bool granted) { complete(speechAsks, granted); }
    void answerMicrophone(bool granted) { complete(microphoneAsks, granted); }
    void startSucceeds() {
        auto capture = std::make_unique<FakeCapture>(*this);
        // Noted before completing, since ownership moves into the callback, which may use or drop
        // the capture straight away.
        lastCapture = capture.get();
        complete(starts, Started{std::move(capture), {}});
    }
    void startFails(const QString& error) { complete(starts, Started{nullptr, error}); }
    void stopWith(Output output) { complete(stops, std::move(output)); }
    // Gives the test the paths and engine to check, and both callbacks, so it can report through
    // `heard` before calling `done`. A request must be pending.
    Transcription takeTranscription() {
        Transcription t = std::move(transcriptions.front());
        transcriptions.pop_front();
        return t;
    }
    Summary takeSummary() {
        Summary s = std::move(summaries.front());
        summaries.pop_front();
        return s;
    }
};
