#pragma once

#include "platform/text/LexicalTagger.h"

#include <QHash>
#include <QString>

#include <array>
#include <mutex>

// Word classes from the WordNet index and exception files: a closed-class list of function words
// first, then the part of speech in which the word's lemma has the most tagged senses. Numbers and
// words WordNet does not know are `other`. The files are read on first use.
class WordNetLexicalTagger : public LexicalTagger {
public:
    explicit WordNetLexicalTagger(QString dictionaryFolder = QStringLiteral("/usr/share/wordnet"));

    QList<TaggedWord> tag(const QString& text) const override;
    // The class of one lower-case word.
    LexicalClass classify(const QString& lowerWord) const;

private:
    // noun, verb, adjective, adverb: the order in which ties are settled.
    static constexpr int kParts = 4;
    struct Part {
        QHash<QString, int> taggedSenses;       // lemma -> tagged sense count
        QHash<QString, QStringList> exceptions; // inflected form -> lemmas
    };

    void load() const;
    // Tagged senses of the word's best lemma in one part of speech; -1 when it has none there.
    int senses(int part, const QString& word) const;

    QString m_folder;
    mutable std::once_flag m_loaded;
    mutable std::array<Part, kParts> m_parts;
};
