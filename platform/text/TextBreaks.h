#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Unicode text segmentation and case mapping (ICU), in place of the other platform's tokenizers.
namespace TextBreaks {

// The sentences of the text in order, untrimmed, covering the whole text.
QStringList sentences(const QString& text);

struct Word {
    QString text;
    bool isNumber = false;
};
// The word tokens in order, punctuation and white space left out.
QList<Word> words(const QString& text);

// User-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString& text);
// The first `count` grapheme clusters (all of the text when it is shorter).
QString graphemePrefix(const QString& text, qsizetype count);

// Full Unicode lower-casing, independent of the user's locale.
QString lowerCased(const QString& text);

} // namespace TextBreaks
