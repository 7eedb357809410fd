#pragma once

#include <QList>
#include <QString>

// The word class of each word of a text, punctuation and white space left out.
class LexicalTagger {
public:
    enum class LexicalClass {
        noun,
        verb,
        adjective,
        adverb,
        pronoun,
        determiner,
        preposition,
        conjunction,
        other
    };
    struct TaggedWord {
        QString text;
        LexicalClass lexicalClass;
    };

    virtual ~LexicalTagger() = default;
    virtual QList<TaggedWord> tag(const QString& text) const = 0;
};
