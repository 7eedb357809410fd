/*
 * Turns a transcript into a summary by trying engines in turn, each step handing the trimmed text
 * to the next when it has no reply. The chosen local model comes first, then the system model, and
 * last a word-frequency extract that needs no model and so ends the chain. Both models get the
 * same instructions and prompt, and their Markdown reply is kept as the summary. The engine name
 * stored with the result is that of the step that answered, which may differ from the one chosen.
 */
#include "tools/smart-notes/MeetingSummarizer.h"

#include "core/FileLog.h"
#include "platform/models/SystemLanguageModel.h"
#include "platform/text/LexicalTagger.h"
#include "platform/text/TextBreaks.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

// Compared with lower-cased words, so entries must be lower case.
const QStringList kStopWords = {"the", "a",   "an",  "and",  "or", "but",  "to",   "of", "in",  "on",
                                "is",  "are", "was", "were", "it", "this", "that", "i",  "you", "we"};
// Searched for as plain substrings of a lower-cased sentence. The trailing space in some entries
// matters: "will " is found in "will send" but not in "willing".
const QStringList kActionKeywords = {"will ",     "need to",   "should ", "let's ", "action",
                                     "follow up", "to-do",     "todo",    "by ",    "i'll ",
                                     "we'll ",    "next step", "assign"};

// Lower-cased nouns, verbs and adjectives of three characters or more that are not stop words.
QStringList contentWords(const QString& text, const LexicalTagger& tagger) {
    // Repeats are kept, since the caller counts them to get frequencies.
    QStringList words;
    for (const LexicalTagger::TaggedWord& word : tagger.tag(text)) {
        using C = LexicalTagger::LexicalClass;
        if (word.lexicalClass != C::noun && word.lexicalClass != C::verb && word.lexicalClass != C::adjective)
            continue;
        const QString lower = TextBreaks::lowerCased(word.text);
        if (TextBreaks::graphemeCount(lower) >= 3 && !kStopWords.contains(lower))
            words.append(lower);
    }
    return words;
}

// The action items stay in the reply's Markdown, where the prompt asks for them, so the separate
// list is left empty.
MeetingSummary modelSummary(const QString& reply, const QString& engine) {
    return {reply.trimmed(), {}, engine};
}

void logNotReady(MLXSummarizer::Variant variant) {
    appLog(QStringLiteral("Gemma ") + MLXSummarizer::repository(variant) +
               QStringLiteral(" not ready \u2014 falling back to the extractive summary"),
           QStringLiteral("ERROR"));
}

// The system model, else the extractive summary.
void builtInSummary(const QString& trimmed, const MeetingSummarizer::Models& models,
                    std::function<void(MeetingSummary)> done) {
    // The callback can outlive the `models` reference but not the tagger, so it holds a pointer to
    // the tagger itself.
    const LexicalTagger* tagger = &models.tagger;
    MeetingSummarizer::foundationModelsSummary(
        trimmed, models.system,
        [trimmed, tagger, done = std::move(done)](std::optional<MeetingSummary> summary) {
            done(summary ? *summary : MeetingSummarizer::extractiveSummary(trimmed, *tagger));
        });
}

} // namespace

QList<MeetingSummarizer::Engine> MeetingSummarizer::allEngines() {
    return {Engine::appleIntelligence, Engine::gemmaE4B, Engine::gemmaE2B};
}

// These strings are stored, so changing one makes engineFromRawValue() return nothing for settings
// saved earlier.
QString MeetingSummarizer::rawValue(Engine engine) {
    switch (engine) {
    case Engine::appleIntelligence:
        return QStringLiteral("Apple Intelligence");
    case Engine::gemmaE4B:
        return QStringLiteral("Gemma 4 E4B");
    case Engine::gemmaE2B:
        return QStringLiteral("Gemma 4 E2B");
    }
    Q_UNREACHABLE();
}

// Searches allEngines(), so an engine left out of that list is not recognised here even if
// rawValue() knows it. The match is exact, including case.
std::optional<MeetingSummarizer::Engine> MeetingSummarizer::engineFromRawValue(const QString& raw) {
    for (Engine engine : allEngines())
        if (rawValue(engine) == raw)
            return engine;
    return std::nullopt;
}

// Nothing means the engine has no local model; summarize() then goes straight to the built-in
// chain.
std::optional<MLXSummarizer::Variant> MeetingSummarizer::variant(Engine engine) {
    switch (engine) {
    case Engine::appleIntelligence:
        return std::nullopt;
    case Engine::gemmaE4B:
        return MLXSummarizer::Variant::e4b;
    case Engine::gemmaE2B:
        return MLXSummarizer::Variant::e2b;
    }
    Q_UNREACHABLE();
}

QString MeetingSummarizer::instructions() {
    return QStringLiteral("You are a meeting-notes assistant. Produce clear, well-structured GitHub-flavored "
                          "Markdown. Be concise and faithful to the transcript \u2014 never invent details.");
}

QString MeetingSummarizer::prompt(const QString& trimmed) {
    static const QString instruction =
        QStringLiteral("Summarize the following meeting transcript as clean Markdown with these sections:\n"
                       "\n"
                       "## Summary\n"
                       "A 2\u20133 sentence overview.\n"
                       "\n"
                       "## Key Points\n"
                       "Bullet points of the main topics and decisions.\n"
                       "\n"
                       "## Action Items\n"
                       "Bullet points of concrete follow-ups (owner if mentioned). Omit this section if none "
                       "were discussed.\n"
                       "\n"
                       "Only use what is in the transcript.\n"
                       "\n"
                       "Transcript:\n");
    // The limit applies to the transcript alone, not to the instruction before it. Of 10,000
    // characters a model sees the first 8,000; cutting by grapheme keeps a combined character
    // whole. The extractive summary still gets the full text.
    return instruction + TextBreaks::graphemePrefix(trimmed, kPromptCharacters);
}

void MeetingSummarizer::summarize(const QString& transcript, Engine engine, const Models& models,
                                  QObject* context, std::function<void(MeetingSummary)> finished) {
    // Every path answers on a later turn of the context's event loop, never inside this call.
    auto done = [context = QPointer<QObject>(context),
                 finished = std::move(finished)](const MeetingSummary& summary) {
        ModelWorker::answer(context, [finished, summary] { finished(summary); });
    };
    const QString trimmed = transcript.trimmed();
    // Answered before any engine is asked; the dash stands where the engine name would be, because
    // none ran.
    if (trimmed.isEmpty()) {
        done({QStringLiteral("No speech was recognized in this recording."), {}, QStringLiteral("\u2014")});
        return;
    }
    const std::optional<MLXSummarizer::Variant> local = variant(engine);
    if (!local) {
        builtInSummary(trimmed, models, std::move(done));
        return;
    }
    if (!models.local.status().is(ModelStatus::Case::ready)) {
        logNotReady(*local);
        builtInSummary(trimmed, models, std::move(done));
        return;
    }
    // The callback runs after this call may have returned, so it needs its own copy of the struct.
    // The copy's references still point to the same models and tagger.
    const Models m = models;
    models.local.generate(prompt(trimmed), instructions(), context,
                          [trimmed, engine, local, m, done = std::move(done)](std::optional<QString> reply) {
                              if (reply) {
                                  done(modelSummary(*reply, rawValue(engine)));
                                  return;
                              }
                              // A ready model can still give no reply; the summary then takes the
                              // same route as when it was not ready.
                              logNotReady(*local);
                              builtInSummary(trimmed, m, done);
                          });
}

void MeetingSummarizer::foundationModelsSummary(const QString& trimmed, SystemLanguageModel& system,
                                                std::function<void(std::optional<MeetingSummary>)> done) {
    // Here `done` runs inside this call, so an extractive summary is then computed on the caller's
    // thread before summarize() returns; only its delivery waits.
    if (!system.isAvailable()) {
        done(std::nullopt);
        return;
    }
    system.respond(instructions(), prompt(trimmed), [done = std::move(done)](std::optional<QString> reply) {
        if (!reply)
            done(std::nullopt);
        else
            done(modelSummary(*reply, QStringLiteral("Apple Intelligence")));
    });
}

MeetingSummary MeetingSummarizer::extractiveSummary(const QString& trimmed, const LexicalTagger& tagger) {
    const QString engine = QStringLiteral("On-device");
    QStringList sentences;
    // Sentences under nine characters, such as "Yes." or "Okay.", are too short to be quoted.
    // Their words still count towards the frequencies, which are taken from the whole text.
    for (const QString& sentence : TextBreaks::sentences(trimmed)) {
        const QString kept = sentence.trimmed();
        if (TextBreaks::graphemeCount(kept) >= 9)
            sentences.append(kept);
    }
    // With only short sentences there is nothing to rank, so the text itself becomes the summary.
    if (sentences.isEmpty())
        return {trimmed, {}, engine};

    QHash<QString, int> frequencies;
    for (const QString& word : contentWords(trimmed, tagger))
        ++frequencies[word];
    QList<int> scores;
    // A sentence scores the sum of its words' frequencies in the whole transcript. With "budget"
    // used three times and "plan" once, a sentence holding both scores 4. Longer sentences tend to
    // score higher, as the sum is not divided by length.
    for (const QString& sentence : sentences) {
        int score = 0;
        for (const QString& word : contentWords(sentence, tagger))
            score += frequencies.value(word, 0);
        scores.append(score);
    }
    // Ranks indices rather than sentences, so each one's place in the transcript is still known
    // afterwards. Being stable, the sort puts the earlier sentence first on a tie: scores 1, 5, 2,
    // 5 give the order 1, 3, 2, 0, and indices 1, 2 and 3 are taken.
    QList<qsizetype> order(sentences.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return scores[a] > scores[b]; });
    const QSet<qsizetype> taken(order.begin(), order.begin() + std::min<qsizetype>(3, order.size()));

    QStringList chosen;
    QStringList actionItems;
    // Walking in transcript order makes the chosen sentences read chronologically, not by score.
    // Action items are picked from all kept sentences, chosen or not, and stop at the first five.
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        if (taken.contains(i))
            chosen.append(sentences[i]);
        const QString lower = TextBreaks::lowerCased(sentences[i]);
        const bool isAction = std::any_of(kActionKeywords.begin(), kActionKeywords.end(),
                                          [&](const QString& keyword) { return lower.contains(keyword); });
        if (isAction && actionItems.size() < 5)
            actionItems.append(sentences[i]);
    }
    return {chosen.join(QLatin1Char(' ')), actionItems, engine};
}
