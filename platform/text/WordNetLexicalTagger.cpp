/*
 * Tags words by dictionary lookup, without looking at their neighbours. tag() cuts the text with
 * TextBreaks and passes each lower-cased word to classify(), which tries the function-word table
 * and then compares the scores that senses() finds in the four dictionary parts. Those parts are
 * filled once, by the first classify() call, and are only read afterwards, which lets const calls
 * share them. A dictionary file that cannot be opened just leaves its table empty.
 */
#include "platform/text/WordNetLexicalTagger.h"

#include "platform/text/TextBreaks.h"

#include <QFile>
#include <QSet>

#include <utility>

namespace {

using LexicalClass = LexicalTagger::LexicalClass;

// Function words whose class WordNet does not hold, or holds wrongly for running text.
const QHash<QString, LexicalClass>& closedClasses() {
    // Built on the first call; the language makes the initialisation of a local static
    // thread-safe.
    static const QHash<QString, LexicalClass> table = [] {
        QHash<QString, LexicalClass> t;
        const std::pair<LexicalClass, const char*> groups[] = {
            {LexicalClass::pronoun,
             "i me my mine myself you your yours yourself yourselves he him his himself she her hers herself "
             "it its itself we us our ours ourselves they them their theirs themselves who whom whose what "
             "which anyone anybody anything everyone everybody everything someone somebody something nobody "
             "nothing none"},
            {LexicalClass::determiner,
             "the a an this that these those each every either neither some any no all both few many much "
             "several such another"},
            {LexicalClass::preposition,
             "of in on at to for with by from about as into onto upon over under above below between among "
             "through during before after since until till against without within along across behind "
             "beyond near off out up down around toward towards via per than"},
            {LexicalClass::conjunction,
             "and or but nor so yet if because although though while whereas unless whether"},
            {LexicalClass::verb, "is are was were be been being am do does did have has had will would shall "
                                 "should can could may might must"},
            {LexicalClass::adverb, "not never very too also just only"},
            {LexicalClass::other, "yes oh okay ok hi hello uh um"},
        };
        // insert() overwrites, so a word added to two groups would take the class of the later
        // one.
        for (const auto& [lexicalClass, words] : groups)
            for (const QString& word : QString::fromLatin1(words).split(QLatin1Char(' ')))
                t.insert(word, lexicalClass);
        return t;
    }();
    return table;
}

// WordNet's detachment rules: inflected ending -> ending of the lemma.
const QList<std::pair<QString, QString>>& suffixRules(int part) {
    // Indexed by part of speech. An ending may appear twice because spelling alone does not settle
    // the lemma: "hoping" yields both "hope" and "hop", and senses() keeps the better score. The
    // last list is empty, so adverbs rely on the exception file and the word as it stands.
    static const QList<std::pair<QString, QString>> rules[] = {
        {{"s", ""},
         {"ses", "s"},
         {"xes", "x"},
         {"zes", "z"},
         {"ches", "ch"},
         {"shes", "sh"},
         {"men", "man"},
         {"ies", "y"}},
        {{"s", ""},
         {"ies", "y"},
         {"es", "e"},
         {"es", ""},
         {"ed", "e"},
         {"ed", ""},
         {"ing", "e"},
         {"ing", ""}},
        {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}},
        {},
    };
    return rules[part];
}

// These three tables, suffixRules() and m_parts share one index: 0 noun, 1 verb, 2 adjective, 3
// adverb. Reordering one means reordering all of them.
const char* const kIndexFiles[] = {"index.noun", "index.verb", "index.adj", "index.adv"};
const char* const kExceptionFiles[] = {"noun.exc", "verb.exc", "adj.exc", "adv.exc"};
const LexicalClass kPartClasses[] = {LexicalClass::noun, LexicalClass::verb, LexicalClass::adjective,
                                     LexicalClass::adverb};

} // namespace

WordNetLexicalTagger::WordNetLexicalTagger(QString dictionaryFolder)
    : m_folder(std::move(dictionaryFolder)) {}

void WordNetLexicalTagger::load() const {
    for (int part = 0; part < kParts; ++part) {
        QFile index(m_folder + QLatin1Char('/') + QLatin1String(kIndexFiles[part]));
        if (index.open(QIODevice::ReadOnly)) {
            while (!index.atEnd()) {
                // lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt tagsense_cnt offsets...
                const QList<QByteArray> fields = index.readLine().split(' ');
                if (fields.size() < 6 || fields[0].isEmpty() || fields[0].contains('_'))
                    continue; // the licence header and collocations
                bool ok = false;
                const int pointers = fields[3].toInt(&ok);
                // Four fixed fields, the pointer symbols and sense_cnt come before the tagged
                // count: with 3 pointers it is at index 4 + 3 + 1 = 8. The check below rejects
                // lines too short to hold it.
                const qsizetype tagged = 4 + qsizetype(pointers) + 1;
                if (!ok || pointers < 0 || tagged >= fields.size())
                    continue;
                // A count of 0 is stored too, which keeps a known but untagged lemma apart from an
                // absent one.
                m_parts[part].taggedSenses.insert(QString::fromUtf8(fields[0]), fields[tagged].toInt());
            }
        }
        QFile exceptions(m_folder + QLatin1Char('/') + QLatin1String(kExceptionFiles[part]));
        if (exceptions.open(QIODevice::ReadOnly)) {
            while (!exceptions.atEnd()) {
                // The first field is the inflected form and the rest are its lemmas: "geese goose"
                // maps "geese" to a list holding "goose".
                const QStringList fields = QString::fromUtf8(exceptions.readLine().trimmed())
                                               .split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (fields.size() >= 2)
                    m_parts[part].exceptions.insert(fields[0], fields.mid(1));
            }
        }
    }
}

int WordNetLexicalTagger::senses(int part, const QString& word) const {
    const Part& p = m_parts[part];
    // Collects every candidate lemma and lets the index sort them out, since a wrong guess is
    // simply not found. As a noun, "boxes" gives "boxes", "boxe" and "box". The length test below
    // keeps a rule from consuming the whole word.
    QStringList lemmas = p.exceptions.value(word);
    lemmas.append(word);
    for (const auto& [ending, replacement] : suffixRules(part))
        if (word.size() > ending.size() && word.endsWith(ending))
            lemmas.append(word.left(word.size() - ending.size()) + replacement);
    int best = -1;
    for (const QString& lemma : lemmas)
        best = std::max(best, p.taggedSenses.value(lemma, -1));
    return best;
}

LexicalTagger::LexicalClass WordNetLexicalTagger::classify(const QString& lowerWord) const {
    // Threads arriving during the load wait here until it is complete.
    std::call_once(m_loaded, [this] { load(); });
    QString word = lowerWord;
    // Folding the typographic apostrophe into the plain one lets a single test strip both
    // possessive forms, so either spelling of "dog's" is looked up as "dog".
    word.replace(QChar(0x2019), QLatin1Char('\''));
    if (word.endsWith(QLatin1String("'s")))
        word.chop(2);
    if (const auto closed = closedClasses().constFind(word); closed != closedClasses().constEnd())
        return *closed;
    int bestPart = -1;
    int bestSenses = -1;
    for (int part = 0; part < kParts; ++part) {
        const int count = senses(part, word);
        // The strict comparison keeps the earlier part on a tie: noun 5 and verb 5 stays a noun.
        // Starting from -1 lets a lemma with 0 tagged senses still win over no entry at all.
        if (count > bestSenses) {
            bestSenses = count;
            bestPart = part;
        }
    }
    return bestSenses < 0 ? LexicalClass::other : kPartClasses[bestPart];
}

QList<LexicalTagger::TaggedWord> WordNetLexicalTagger::tag(const QString& text) const {
    QList<TaggedWord> tagged;
    // Only the lookup key is lower-cased; the tagged word keeps the spelling of the text.
    for (const TextBreaks::Word& word : TextBreaks::words(text))
        tagged.append(
            {word.text, word.isNumber ? LexicalClass::other : classify(TextBreaks::lowerCased(word.text))});
    return tagged;
}
