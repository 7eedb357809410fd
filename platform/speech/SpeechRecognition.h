#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The system's file-based speech recogniser: its authorisation, a recogniser per locale, and the
// recognition of one audio file into a final result of timed text segments. Every answer comes on
// the recogniser's own thread; callers hop to theirs.
class SpeechRecognition {
public:
    // Authorisation status values: 0 not determined, 1 denied, 2 restricted, 3 authorised.
    static constexpr int kAuthorized = 3;

    struct Segment {
        QString substring;
        double timestamp = 0; // seconds from the start of the file
    };
    struct Transcription {
        QList<Segment> segments;
        QString formattedString;
    };
    struct Result {
        bool isFinal = false;
        Transcription bestTranscription;
    };
    struct Request {
        QString audioPath;
        bool requiresOnDeviceRecognition = false;
        bool addsPunctuation = false;
        // Non-final results with everything heard so far, as recognition goes on.
        bool shouldReportPartialResults = false;
    };
    // A result, an error text, or both; possibly called several times for one request.
    using ResultHandler =
        std::function<void(const std::optional<Result>&, const std::optional<QString>& error)>;

    // A recognition under way.
    class Task {
    public:
        virtual ~Task() = default;
        // Stops it soon; the handler then reports an error.
        virtual void cancel() = 0;
        // How far into the audio recognition has got, in seconds; it grows while the recogniser
        // makes progress. Readable from any thread.
        virtual double heardSeconds() const = 0;
    };

    class Recognizer {
    public:
        virtual ~Recognizer() = default;
        virtual bool isAvailable() const = 0;
        virtual bool supportsOnDeviceRecognition() const = 0;
        virtual std::shared_ptr<Task> recognize(const Request& request, ResultHandler handler) = 0;
    };

    virtual ~SpeechRecognition() = default;
    virtual int authorizationStatus() const = 0;
    virtual void requestAuthorization(std::function<void(int)> done) = 0;
    // A recogniser for the locale ("en-US"), or null when none serves it; making one loads its model.
    virtual void makeRecognizer(const QString& locale,
                                std::function<void(std::shared_ptr<Recognizer>)> done) = 0;
};
