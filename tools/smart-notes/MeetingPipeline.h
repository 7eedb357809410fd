#pragma once

#include "tools/smart-notes/MeetingSummarizer.h"
#include "tools/smart-notes/TranscriptLine.h"
#include "tools/smart-notes/TranscriptionEngine.h"

#include <QDateTime>
#include <QList>
#include <QString>

class CaptureClaim;

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The steps the Smart Notes tool drives a meeting through: permissions, the capture, transcription
// and summarising. Every answer comes on the GUI thread, on a later turn of the event loop.
class MeetingPipeline {
public:
    // The files of a stopped capture (present only when they exist) and its length in seconds.
    struct Output {
        std::optional<QString> systemPath;
        std::optional<QString> micPath;
        double duration = 0;
        // While held, no later launch takes the files for left behind.
        std::shared_ptr<CaptureClaim> claim;
        // When a recording left behind began; a live one's beginning is its owner's to note.
        QDateTime startedAt = {};
    };

    // A running capture of the microphone and the system audio.
    class Capture {
    public:
        virtual ~Capture() = default;
        // When both captures ran: the base of the duration.
        virtual void setStartedAt(std::chrono::steady_clock::time_point at) = 0;
        // Why the capture ended by itself (a full disk, a dead sound server), once it did; the text
        // is for the page, and already logged.
        virtual std::optional<QString> failure() const = 0;
        virtual void stop(std::function<void(Output)> done) = 0;
    };

    // A capture that runs, or the text of the error that stopped its start (the capture is then stopped).
    struct Started {
        std::unique_ptr<Capture> capture;
        QString error;
        // The error is about the disk, not the sound server or the microphone.
        bool fileError = false;
    };

    virtual ~MeetingPipeline() = default;
    virtual void authorizeSpeech(std::function<void(bool)> done) = 0;
    virtual void requestMicrophone(std::function<void(bool)> done) = 0;
    // A new recorder: microphone first, then the system audio.
    virtual void startCapture(std::function<void(Started)> done) = 0;
    // Captures that a process left behind when it ended without stopping them, claimed now, oldest
    // first; those that hold under a second of audio are removed instead.
    virtual QList<Output> leftovers() = 0;
    // `heard` follows the system recogniser through the files: the file's place (microphone first)
    // and the seconds heard.
    virtual void transcribe(const std::optional<QString>& systemPath, const std::optional<QString>& micPath,
                            TranscriptionEngine engine, std::function<void(int, double)> heard,
                            std::function<void(QList<TranscriptLine>)> done) = 0;
    // Ends the transcription under way early; its answer still comes.
    virtual void cancelTranscription() = 0;
    virtual void summarize(const QString& transcript, MeetingSummarizer::Engine engine,
                           std::function<void(MeetingSummary)> done) = 0;
};
