#pragma once

#include "platform/text/LexicalTagger.h"
#include "platform/text/TextBreaks.h"

#include <QHash>

// Tags every word as a noun unless the test names its class, so summaries can be checked without
// depending on a dictionary.
class FakeLexicalTagger : public LexicalTagger {
public:
    QHash<QString, LexicalClass> classes; // lower-case word -> class

    QList<TaggedWord> tag(const QString& text) const override {
        QList<TaggedWord> tagged;
        for (const TextBreaks::Word& word : TextBreaks::words(text))
            tagged.append({word.text, classes.value(word.text.toLower(), LexicalClass::noun)});
        return tagged;
    }
};
