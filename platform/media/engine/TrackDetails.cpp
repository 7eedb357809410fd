/*
 * Carries metadata, chapters and marks from a source's FFmpeg contexts into an output's, and
 * compares a source with the written result to name the first thing that was lost. The copying
 * functions work on dictionaries the muxer reads when it writes the header, so they have to run
 * before that. The comparing functions allow for differences that lose nothing: another code for
 * the same language, a title kept as the handler name, a creation time cut to the second.
 */
#include "platform/media/engine/TrackDetails.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <iterator>

namespace TrackDetails {

namespace {

// The ISO 639-2 languages with two codes (bibliographic, terminology).
struct TwoCodes {
    const char* bibliographic;
    const char* terminology;
};
// Each language appears once, so a match on either code leads to both spellings.
constexpr TwoCodes kTwoCodes[] = {
    {"alb", "sqi"}, {"arm", "hye"}, {"baq", "eus"}, {"bur", "mya"}, {"chi", "zho"},
    {"cze", "ces"}, {"dut", "nld"}, {"fre", "fra"}, {"geo", "kat"}, {"ger", "deu"},
    {"gre", "ell"}, {"ice", "isl"}, {"mac", "mkd"}, {"mao", "mri"}, {"may", "msa"},
    {"per", "fas"}, {"rum", "ron"}, {"slo", "slk"}, {"tib", "bod"}, {"wel", "cym"},
};
// The ones QuickTime's language table spells in their terminology code; it has the others' bibliographic one.
constexpr const char* kQuickTimeTerminology[] = {"ces", "fra", "ron", "slk"};

// The marks a viewer shows or acts on; "default" is the container's to settle between tracks.
constexpr int kMarks = AV_DISPOSITION_DUB | AV_DISPOSITION_ORIGINAL | AV_DISPOSITION_COMMENT |
                       AV_DISPOSITION_LYRICS | AV_DISPOSITION_KARAOKE | AV_DISPOSITION_FORCED |
                       AV_DISPOSITION_HEARING_IMPAIRED | AV_DISPOSITION_VISUAL_IMPAIRED |
                       AV_DISPOSITION_CAPTIONS | AV_DISPOSITION_DESCRIPTIONS;

// Tags that describe the container or the program that wrote it, which the muxer writes anew.
constexpr const char* kMuxersOwn[] = {"major_brand", "minor_version", "compatible_brands", "encoder"};
// The muxer writes the creation time to the second.
constexpr int kSecondsLength = 19;

// Ignores case, as av_dict_get does by default, so "ENCODER" counts as "encoder".
bool muxersOwn(const char* key) {
    return std::any_of(std::begin(kMuxersOwn), std::end(kMuxersOwn),
                       [&](const char* own) { return av_strcasecmp(key, own) == 0; });
}

bool keyedTags(const AVDictionary* metadata) {
    const AVDictionaryEntry* entry = nullptr;
    // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous one back
    // moves on to the next.
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        if (std::strchr(entry->key, '.'))
            return true;
    return false;
}

QString tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

// Points into the static table, or is null for a language that has a single code or isn't listed.
const TwoCodes* twoCodes(const QString& language) {
    const auto* found = std::find_if(std::begin(kTwoCodes), std::end(kTwoCodes), [&](const TwoCodes& codes) {
        return language == QLatin1String(codes.bibliographic) || language == QLatin1String(codes.terminology);
    });
    return found == std::end(kTwoCodes) ? nullptr : found;
}

// One spelling per language; "und" (undetermined) is none.
QString normalLanguage(const QString& language) {
    if (language == QLatin1String("und"))
        return {};
    const TwoCodes* codes = twoCodes(language);
    return codes ? QLatin1String(codes->bibliographic) : language;
}

// "fre" becomes "fra", which is in the terminology list, while "deu" becomes "ger", which is not.
QString quickTimeLanguage(const QString& language) {
    const TwoCodes* codes = twoCodes(language);
    if (!codes)
        return language;
    const bool terminology = std::any_of(
        std::begin(kQuickTimeTerminology), std::end(kQuickTimeTerminology),
        [&](const char* code) { return QLatin1String(code) == QLatin1String(codes->terminology); });
    return QLatin1String(terminology ? codes->terminology : codes->bibliographic);
}

} // namespace

void copyFileDetails(const AVFormatContext* source, AVFormatContext* output) {
    av_dict_copy(&output->metadata, source->metadata, 0);
    // A null value deletes the key, so the source's brands and encoder don't travel with the
    // copied tags.
    for (const char* key : kMuxersOwn)
        av_dict_set(&output->metadata, key, nullptr, 0);
    const char* muxer = output->oformat->name;
    // The option belongs to the muxer's private data, so the output must already have its format.
    // The "+" adds the flag to those already set.
    if (keyedTags(source->metadata) && (std::strcmp(muxer, "mp4") == 0 || std::strcmp(muxer, "mov") == 0))
        av_opt_set(output->priv_data, "movflags", "+use_metadata_tags", 0);
    if (source->nb_chapters == 0)
        return;
    // Freed with the output context, chapter by chapter, as FFmpeg's own tools leave them.
    output->chapters = static_cast<AVChapter**>(av_calloc(source->nb_chapters, sizeof(AVChapter*)));
    // nb_chapters grows only once a chapter is filled in, so if an allocation fails, the output
    // still holds a consistent, shorter list. Start and end need no rescaling because each chapter
    // brings its own time base.
    for (unsigned i = 0; output->chapters && i < source->nb_chapters; ++i) {
        const AVChapter* from = source->chapters[i];
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            return;
        chapter->id = from->id;
        chapter->time_base = from->time_base;
        chapter->start = from->start;
        chapter->end = from->end;
        av_dict_copy(&chapter->metadata, from->metadata, 0);
        output->chapters[output->nb_chapters++] = chapter;
    }
}

void copyTrackDetails(const AVStream* source, AVStream* output, bool quickTime) {
    av_dict_copy(&output->metadata, source->metadata, 0);
    output->disposition = source->disposition;
    const QString title = tag(source->metadata, "title");
    // Comes after the dictionary copy so that the title replaces a handler name brought over from
    // the source.
    if (!title.isEmpty())
        av_dict_set(&output->metadata, "handler_name", title.toUtf8().constData(), 0);
    const QString language = tag(source->metadata, "language");
    // Replaces the language copied above. A track without a language gets none, and a code outside
    // the table, "und" included, passes through unchanged.
    if (quickTime && !language.isEmpty())
        av_dict_set(&output->metadata, "language", quickTimeLanguage(language).toUtf8().constData(), 0);
}

// Checks language, title and marks in that order and reports only the first loss. Whatever the
// source lacks is not compared, so details the written track gained are no loss.
QString lostDetail(const AVStream* source, const AVStream* written, const QString& container) {
    const QString track = QString::number(source->index + 1);
    const QString language = normalLanguage(tag(source->metadata, "language"));
    if (!language.isEmpty() && normalLanguage(tag(written->metadata, "language")) != language)
        return QStringLiteral("%1 can’t keep the language (%2) of track %3").arg(container, language, track);
    const QString title = tag(source->metadata, "title");
    // Either place will do, since copyTrackDetails stores the title under both keys.
    if (!title.isEmpty() && tag(written->metadata, "title") != title &&
        tag(written->metadata, "handler_name") != title)
        return QStringLiteral("%1 can’t keep the title of track %2").arg(container, track);
    // Only the marks in kMarks count, though copyTrackDetails copies the whole disposition; a
    // changed "default" is therefore not reported.
    const int lost = source->disposition & kMarks & ~written->disposition;
    if (lost != 0)
        return QStringLiteral("%1 can’t mark track %2 as “%3”")
            .arg(container, track, QString::fromUtf8(av_disposition_to_string(lost & -lost)));
    return {};
}

QString lostFileDetail(const AVFormatContext* source, const AVFormatContext* written,
                       const QString& container) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(source->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (muxersOwn(entry->key))
            continue;
        const AVDictionaryEntry* kept = av_dict_get(written->metadata, entry->key, nullptr, 0);
        const QString value = QString::fromUtf8(entry->value);
        const QString keptValue = kept ? QString::fromUtf8(kept->value) : QString();
        // Testing kept apart from the value tells a missing tag from an empty one, as both give an
        // empty keptValue. For the creation time, 19 characters cover the date and the time up to
        // the seconds, leaving out fractions and the zone.
        const bool same = av_strcasecmp(entry->key, "creation_time") == 0
                              ? kept && keptValue.left(kSecondsLength) == value.left(kSecondsLength)
                              : kept && keptValue == value;
        if (!same)
            return QStringLiteral("%1 can’t keep the tag “%2”").arg(container, QString::fromUtf8(entry->key));
    }
    return {};
}

} // namespace TrackDetails
