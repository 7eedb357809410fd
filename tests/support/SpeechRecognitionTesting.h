#pragma once

#include "platform/speech/SpeechRecognition.h"
#include "support/TempLogFolder.h"
#include "tools/smart-notes/TranscriptLine.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

    SpeechRecognition::ResultHandler handler();
    bool answered();
};

// The recogniser for `locale`, waiting for its model to load; null when none is made.
std::shared_ptr<SpeechRecognition::Recognizer> makeSpeechRecognizer(SpeechRecognition& recognition,
                                                                    const QString& locale = "en-US");

// Tests of the system recogniser on meeting-like files they write, with a log folder of their own.
class SpeechRecognitionTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Where the file of that name goes; the recorder writes 48 kHz stereo float CAF.
    QString recording(const QString& name) const;
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static const int kFormat;

    // The lines the transcriber makes of `file` as the other side's, through the recogniser module as a
    // meeting does; nothing when it has not answered within `limit`.
    static std::optional<QList<TranscriptLine>> transcribe(const QString& file, std::chrono::seconds limit);
    // How many of the lines' words, full stops aside, are in `said`; and how many words there are.
    static std::pair<int, int> wordsSaid(const QList<TranscriptLine>& lines, const QSet<QString>& said);

    TempLogFolder logs;
    QTemporaryDir dir;
};
