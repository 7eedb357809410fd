#pragma once

#include "tools/smart-notes/MLXSummarizer.h"
#include "tools/smart-notes/MeetingSummary.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LexicalTagger;
class SystemLanguageModel;

// Turns a transcript into a summary, falling back until one engine answers: the local chat model
// when chosen, then the system's language model, then an extractive summary that always answers.
class MeetingSummarizer {
public:
    enum class Engine { appleIntelligence, gemmaE4B, gemmaE2B };
    static QList<Engine> allEngines();
    // The stored setting value (engineDisplayName() shows it).
    static QString rawValue(Engine engine);
    static std::optional<Engine> engineFromRawValue(const QString& raw);
    // The local model of a local engine.
    static std::optional<MLXSummarizer::Variant> variant(Engine engine);

    // What the summarizer asks of the models and the tagger; all outlive any summary under way.
    struct Models {
        MLXSummarizer& local;
        SystemLanguageModel& system;
        const LexicalTagger& tagger;
    };

    // Never fails; `done` runs on the context's thread.
    static void summarize(const QString& transcript, Engine engine, const Models& models, QObject* context,
                          std::function<void(MeetingSummary)> done);
    // The system model's summary of the trimmed transcript, or nothing when it is unavailable or fails.
    static void foundationModelsSummary(const QString& trimmed, SystemLanguageModel& system,
                                        std::function<void(std::optional<MeetingSummary>)> done);
    static MeetingSummary extractiveSummary(const QString& trimmed, const LexicalTagger& tagger);

    // The models' instructions and the prompt made of the trimmed transcript.
    static QString instructions();
    static QString prompt(const QString& trimmed);
    // Characters (grapheme clusters) of the transcript that reach a model.
    static constexpr qsizetype kPromptCharacters = 8000;
};
