/*
 * Brings a recogniser's asynchronous callbacks to a test that waits for them. The handler stores
 * the latest result and error under the mutex and counts the calls, so answered() can be polled
 * from another thread. makeSpeechRecognizer() turns the creation callback into a blocking call by
 * polling a flag.
 */
#pragma once

#include "platform/speech/SpeechRecognition.h"
#include "support/Eventually.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

// What one recognition reported, collected from the recogniser's thread.
struct SpeechRecognitionReports {
    std::mutex mutex;
    std::optional<SpeechRecognition::Result> result;
    std::optional<QString> error;
    int calls = 0;

    SpeechRecognition::ResultHandler handler() {
        // Captures `this`, so the struct must outlive the handler. Each call overwrites both
        // values, leaving those of the last report.
        return [this](const std::optional<SpeechRecognition::Result>& r, const std::optional<QString>& e) {
            std::lock_guard lock(mutex);
            ++calls;
            result = r;
            error = e;
        };
    }
    bool answered() {
        std::lock_guard lock(mutex);
        return calls > 0;
    }
};

// The recogniser for `locale`, waiting for its model to load; null when none is made.
inline std::shared_ptr<SpeechRecognition::Recognizer> makeSpeechRecognizer(SpeechRecognition& recognition,
                                                                           const QString& locale = "en-US") {
    std::mutex mutex;
    // Kept apart from the pointer because a null recogniser is an answer too and must end the
    // wait.
    bool made = false;
    std::shared_ptr<SpeechRecognition::Recognizer> recognizer;
    recognition.makeRecognizer(locale, [&](std::shared_ptr<SpeechRecognition::Recognizer> r) {
        std::lock_guard lock(mutex);
        recognizer = std::move(r);
        made = true;
    });
    eventually(
        [&] {
            std::lock_guard lock(mutex);
            return made;
        },
        std::chrono::seconds(60));
    return recognizer;
}
