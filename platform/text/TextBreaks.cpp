/*
 * Segments text by running ICU break iterators over a UTF-16 copy of it and cutting the original
 * QString at the offsets they report. Both string types count UTF-16 units, so an ICU position
 * serves directly as a QString index. Each segmenting function builds its own iterator with
 * root-locale rules and has its own answer for when there is none.
 */
#include "platform/text/TextBreaks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

using Factory = icu::BreakIterator* (*)(const icu::Locale&, UErrorCode&);

// A break iterator over the text (which must outlive it); null when ICU has no rules.
std::unique_ptr<icu::BreakIterator> iterator(Factory make, const icu::UnicodeString& text) {
    // ICU calls do nothing when handed a status that already holds a failure, so it must start out
    // clean.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(make(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return nullptr;
    it->setText(text);
    return it;
}

} // namespace

namespace TextBreaks {

QStringList sentences(const QString& text) {
    const icu::UnicodeString source = toIcu(text);
    const auto it = iterator(&icu::BreakIterator::createSentenceInstance, source);
    if (!it)
        return text.isEmpty() ? QStringList{} : QStringList{text};
    QStringList result;
    int32_t start = it->first();
    // Each end is the next start, so the pieces join without gaps: "Hi. Go." has boundaries 0, 4
    // and 7 and gives "Hi. " and "Go.".
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        result.append(text.mid(start, end - start));
    return result;
}

QList<Word> words(const QString& text) {
    const icu::UnicodeString source = toIcu(text);
    const auto it = iterator(&icu::BreakIterator::createWordInstance, source);
    QList<Word> result;
    if (!it)
        return result;
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // The status describes the segment that ends at the boundary just returned, not the one
        // that follows.
        const int32_t rule = it->getRuleStatus();
        if (rule >= UBRK_WORD_NONE && rule < UBRK_WORD_NONE_LIMIT)
            continue; // spaces and punctuation
        result.append(
            {text.mid(start, end - start), rule >= UBRK_WORD_NUMBER && rule < UBRK_WORD_NUMBER_LIMIT});
    }
    return result;
}

qsizetype graphemeCount(const QString& text) {
    const icu::UnicodeString source = toIcu(text);
    const auto it = iterator(&icu::BreakIterator::createCharacterInstance, source);
    if (!it)
        return text.size();
    qsizetype count = 0;
    // Every boundary after the first closes one cluster; empty text has none and counts 0.
    for (it->first(); it->next() != icu::BreakIterator::DONE;)
        ++count;
    return count;
}

QString graphemePrefix(const QString& text, qsizetype count) {
    const icu::UnicodeString source = toIcu(text);
    const auto it = iterator(&icu::BreakIterator::createCharacterInstance, source);
    if (!it)
        return text.left(count);
    int32_t end = it->first();
    // For "e" + U+0301 + "ab" the boundaries are 0, 2, 3, 4, so a count of 2 ends at 3 and keeps
    // the accent with its letter. A count of 0 leaves the end at 0.
    for (qsizetype taken = 0; taken < count; ++taken) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
    }
    return text.left(end);
}

QString lowerCased(const QString& text) {
    icu::UnicodeString source = toIcu(text);
    return fromIcu(source.toLower(icu::Locale::getRoot()));
}

} // namespace TextBreaks
