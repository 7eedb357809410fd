/*
 * Transcripts are summarised with fake models, so each test decides which engine can answer and
 * then checks the summary, the engine name in it and the log. A request for a local model goes to
 * that model if it is loaded, otherwise to the system model, and last to the extractive summary,
 * which needs no model. The fixture's summarize() and loadLocal() turn the callback interfaces
 * into plain return values. The extractive tests call their function directly with a fake tagger,
 * so scores can be worked out by hand. The tagger backed by WordNet is tested on its own.
 */
#include "tools/smart-notes/MeetingSummarizer.h"

#include "platform/text/WordNetLexicalTagger.h"
#include "support/AwaitAnswer.h"
#include "support/FakeChatRuntime.h"
#include "support/FakeLexicalTagger.h"
#include "support/FakeSystemLanguageModel.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using Engine = MeetingSummarizer::Engine;
using LexicalClass = LexicalTagger::LexicalClass;

class MeetingSummarizerTest : public ::testing::Test {
protected:
    // The answer arrives through a callback, so awaitAnswer waits for it and returns an optional.
    // If none comes, the test is marked as failed and an empty summary is returned, which keeps
    // later comparisons from reading a missing value.
    MeetingSummary summarize(const QString& transcript, Engine engine) {
        const MeetingSummarizer::Models models{local, system, tagger};
        const auto answer = awaitAnswer<MeetingSummary>(context, [&](QObject* c, auto done) {
            MeetingSummarizer::summarize(transcript, engine, models, c, done);
        });
        EXPECT_TRUE(answer);
        return answer.value_or(MeetingSummary{});
    }
    // A load that fails and a load that never answers both give false, so callers assert on the
    // result before they rely on the model.
    bool loadLocal(MLXSummarizer::Variant variant) {
        return awaitAnswer<bool>(context, [&](QObject* c, auto done) { local.load(variant, c, done); })
            .value_or(false);
    }

    TempLogFolder logs;
    // A member initialiser is used so that the log folder exists before the members below it are
    // built. It has to stay after logs, which supplies the path.
    bool logFolderMade = QDir().mkpath(logs.folder());
    QObject context;
    FakeModelHub hub;
    FakeTokenizerFiles tokenizers;
    FakeChatRuntime runtime;
    // The runtime, the hub and the tokenizer files are passed in here, so they must be declared
    // above it. Members are destroyed in reverse order, which makes this one go before them.
    MLXSummarizer local{runtime, hub, tokenizers};
    FakeSystemLanguageModel system;
    FakeLexicalTagger tagger;
};

TEST_F(MeetingSummarizerTest, PromptTextsAndTheCutAtEightThousandCharacters) {
    const QString instructions = MeetingSummarizer::instructions();
    // size() counts UTF-16 units and the second check counts UTF-8 bytes. The two extra bytes show
    // that the text is not pure ASCII, so a dash or quote retyped in ASCII fails here. These
    // numbers need updating whenever the wording changes.
    EXPECT_EQ(instructions.size(), 157);
    EXPECT_EQ(instructions.toUtf8().size(), 159);
    // An empty transcript leaves the fixed part of the prompt alone, which the checks below use as
    // the base length of 350.
    const QString instruction = MeetingSummarizer::prompt(QString());
    EXPECT_EQ(instruction.size(), 350);
    EXPECT_EQ(instruction.toUtf8().size(), 352);
    EXPECT_EQ(instruction.count('\n'), 14);
    EXPECT_TRUE(instruction.endsWith("Transcript:\n"));

    // Characters are what the user sees: an accent written as a combining mark counts once.
    const QString accented = QStringLiteral("e\u0301");
    // The 7999 accented letters and the x make 8000 visible characters, so y and z are cut. In
    // UTF-16 units that is 350 + 15998 + 1 = 16349. A cut that counted units would stop after 4000
    // letters, and could split a letter from its accent.
    QString long_ = accented.repeated(7999) + "xyz";
    const QString prompt = MeetingSummarizer::prompt(long_);
    EXPECT_EQ(prompt.size(), 350 + 7999 * 2 + 1);
    EXPECT_TRUE(prompt.endsWith(accented + "x"));
    const QString shortText = QStringLiteral("You: hello");
    EXPECT_EQ(MeetingSummarizer::prompt(shortText), instruction + shortText);
}

TEST_F(MeetingSummarizerTest, EmptyTranscriptConsultsNoEngine) {
    // Both models are made ready on purpose: with nothing able to answer, the zero requests below
    // would prove nothing. The blank transcript has to be recognised before any engine is chosen.
    ASSERT_TRUE(loadLocal(MLXSummarizer::Variant::e4b));
    system.available = true;
    const MeetingSummary summary = summarize(" \n\t\n ", Engine::gemmaE4B);
    EXPECT_EQ(summary, (MeetingSummary{"No speech was recognized in this recording.", {}, "\u2014"}));
    EXPECT_TRUE(runtime.askedPrompts().isEmpty());
    EXPECT_EQ(system.requests, 0);
}

// The length limit is tested on both sides: "Abcdefg." has eight characters with its full stop and
// is dropped, "Abcdefgh." has nine and stays. In the budget case the repeated word occurs six
// times over three sentences, while the other two sentences hold three words seen once and reach 3
// at most. The chosen three are then put back in transcript order.
TEST_F(MeetingSummarizerTest, ExtractiveSummaries) {
    // Every word a noun: scores are sums of word counts, independent of any dictionary.
    const struct {
        const char* name;
        QString transcript;
        QString summary;
        QStringList actionItems;
    } cases[] = {
        {"nine characters kept, eight dropped", "Abcdefg. Abcdefgh.", "Abcdefgh.", {}},
        {"every sentence too short: the whole text", "Hi you. Ok.", "Hi you. Ok.", {}},
        {"up to three in transcript order", "Alpha beta. Gamma delta.", "Alpha beta. Gamma delta.", {}},
        {"the highest three, shown in transcript order",
         "Budget budget budget. Weather chat here. Budget review budget. Lunch plans today. Budget numbers "
         "done.",
         "Budget budget budget. Budget review budget. Budget numbers done.",
         {}},
        {"equal scores: the earlier sentence wins",
         "Plan plan plan. Apple mango kiwi. Melon grape lime. Plan plan plan.",
         "Plan plan plan. Apple mango kiwi. Plan plan plan.",
         {}},
        {"keywords match inside words and need their blank",
         "They surely will. Transaction closed. Nearby cafe opens. That was it all.",
         "They surely will. Transaction closed. Nearby cafe opens.",
         {"Transaction closed.", "Nearby cafe opens."}},
        {"two keywords, listed once; the speaker label is part of the sentence",
         "You: I'll send it by Monday.\nThem: Great thanks a lot.",
         "You: I'll send it by Monday. Them: Great thanks a lot.",
         {"You: I'll send it by Monday."}},
        {"seven action sentences give the first five",
         "We will do one. We will do two. We will do three. We will do four. We will do five. We will do "
         "six. "
         "We will do seven.",
         "We will do one. We will do two. We will do three.",
         {"We will do one.", "We will do two.", "We will do three.", "We will do four.", "We will do five."}},
    };
    // Action items are found apart from the scores and have their own limit of five, against three
    // sentences in the summary. "They surely will." is no action item because a full stop follows
    // "will" where the keyword needs a blank, yet "Transaction" and "Nearby" match in the middle
    // of a word. A sentence on a new line is joined to the one before by a single space.
    for (const auto& c : cases) {
        const MeetingSummary summary = MeetingSummarizer::extractiveSummary(c.transcript, tagger);
        EXPECT_EQ(summary.summary, c.summary) << c.name;
        EXPECT_EQ(summary.actionItems, c.actionItems) << c.name;
        EXPECT_EQ(summary.engine, "On-device") << c.name;
    }
}

TEST_F(MeetingSummarizerTest, OnlyNounsVerbsAndAdjectivesOfThreeCharactersScore) {
    // Words without an entry here count as nouns. There are four sentences for three places, so
    // the one that scores nothing is left out. If "ox" counted, its four occurrences would put
    // that third sentence well ahead.
    tagger.classes = {{"quickly", LexicalClass::adverb}, {"ox", LexicalClass::noun}};
    // "quickly" is no content word and "ox" too short, so the third sentence scores nothing.
    const QString text =
        "Ox quickly quickly ran. Budget talk here. Ox ox ox quickly quickly. Budget talk again.";
    EXPECT_EQ(MeetingSummarizer::extractiveSummary(text, tagger).summary,
              "Ox quickly quickly ran. Budget talk here. Budget talk again.");
    // The stop words never count, whatever their class.
    tagger.classes.clear();
    // With the classes cleared, "the" is a noun of three letters and passes both filters, so only
    // the stop list can hold it back. Counted, its three occurrences would give the first sentence
    // at least 9, against at most 3 for each of the others.
    EXPECT_EQ(MeetingSummarizer::extractiveSummary("The the the this. Alpha here now. Beta over there. Gamma "
                                                   "once more.",
                                                   tagger)
                  .summary,
              "Alpha here now. Beta over there. Gamma once more.");
}

TEST_F(MeetingSummarizerTest, WordNetTagsRunningText) {
    const WordNetLexicalTagger wordNet;
    const struct {
        const char* word;
        LexicalClass expected;
    } cases[] = {
        {"budget", LexicalClass::noun},     {"meetings", LexicalClass::noun},
        {"children", LexicalClass::noun},   {"ran", LexicalClass::verb},
        {"discussing", LexicalClass::verb}, {"discussed", LexicalClass::verb},
        {"happy", LexicalClass::adjective}, {"bigger", LexicalClass::adjective},
        {"quickly", LexicalClass::adverb},  {"the", LexicalClass::determiner},
        {"we", LexicalClass::pronoun},      {"of", LexicalClass::preposition},
        {"and", LexicalClass::conjunction}, {"is", LexicalClass::verb},
        {"zxqvw", LexicalClass::other},     {"team's", LexicalClass::noun},
    };
    // The words cover irregular forms ("children", "ran"), regular endings, a possessive and a
    // made-up word, which must come back as other instead of a guessed class.
    for (const auto& c : cases)
        EXPECT_EQ(wordNet.classify(c.word), c.expected) << c.word;
    // Numbers and punctuation: a number is `other`, punctuation and spaces are no words.
    const QList<LexicalTagger::TaggedWord> tagged = wordNet.tag("Discuss 42 budgets, quickly!");
    ASSERT_EQ(tagged.size(), 4);
    EXPECT_EQ(tagged[0].lexicalClass, LexicalClass::verb);
    EXPECT_EQ(tagged[1].text, "42");
    EXPECT_EQ(tagged[1].lexicalClass, LexicalClass::other);
    EXPECT_EQ(tagged[2].lexicalClass, LexicalClass::noun);
    EXPECT_EQ(tagged[3].text, "quickly");
}

TEST_F(MeetingSummarizerTest, LocalModelNotReadyFallsBackWithOneLogLine) {
    // Nothing was loaded and the system model was not switched on, so the request falls through
    // two engines. The log must still hold one line, about the local model.
    const MeetingSummary summary = summarize("We will ship the release on Friday.", Engine::gemmaE4B);
    EXPECT_EQ(summary.engine, "On-device");
    EXPECT_EQ(TempLogFolder::loggedText().count(
                  "Gemma mlx-community/gemma-4-e4b-it-4bit not ready \u2014 falling back to the "
                  "extractive summary"),
              1);
    EXPECT_TRUE(runtime.askedPrompts().isEmpty());
}

TEST_F(MeetingSummarizerTest, EachEngineAnswersOrFallsThrough) {
    // The built-in engine with no system model writes no log line.
    EXPECT_EQ(summarize("Plenty of words in here.", Engine::appleIntelligence).engine, "On-device");
    EXPECT_FALSE(TempLogFolder::loggedText().contains("Gemma "));

    // The local model is still not loaded here, so this call logs the first "not ready" line of
    // the two counted at the end. The reply is trimmed at both ends but kept as it is inside.
    system.available = true;
    system.reply = "\n  ## Summary\nSystem says hi.  \n";
    EXPECT_EQ(summarize("Plenty of words in here.", Engine::gemmaE2B),
              (MeetingSummary{"## Summary\nSystem says hi.", {}, "Apple Intelligence"}));

    ASSERT_TRUE(loadLocal(MLXSummarizer::Variant::e2b));
    runtime.reply = "\n\n## Summary\nLocal.\n## Action Items\n- Ship it  ";
    // A model's answer is stored whole as the summary. Its action items stay inside that text, so
    // the separate list is empty, unlike in an extractive summary.
    EXPECT_EQ(summarize("  Plenty of words in here.  ", Engine::gemmaE2B),
              (MeetingSummary{"## Summary\nLocal.\n## Action Items\n- Ship it", {}, "Gemma 4 E2B"}));
    // One prompt in total shows that the two calls before the load did not reach the local
    // runtime. The transcript is trimmed before it goes into the prompt, hence the exact ending.
    ASSERT_EQ(runtime.askedPrompts().size(), 1);
    EXPECT_TRUE(runtime.askedPrompts()[0].endsWith("Transcript:\nPlenty of words in here."));

    // A failed generation logs once and the system model answers.
    runtime.replyError = "out of memory";
    // The local model is still loaded but its generation now fails. That writes both the error
    // itself and a "not ready" line, which brings the count to two.
    EXPECT_EQ(summarize("Plenty of words in here.", Engine::gemmaE2B).engine, "Apple Intelligence");
    EXPECT_EQ(TempLogFolder::loggedText().count("not ready"),
              2); // once for the model not loaded, once for the failure
    EXPECT_EQ(TempLogFolder::loggedText().count("Gemma generate failed: out of memory"), 1);
}

} // namespace
