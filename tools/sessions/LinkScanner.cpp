/*
 * Finds links in one pass over the text and reads the host out of a link. At each position
 * findLinks asks for a known prefix, runs on to a character that ends a link, and has the tail
 * trimmed before it stores the result. The helpers work on views into the caller's text; strings
 * are made only for what is returned.
 */
#include "tools/sessions/LinkScanner.h"

namespace {

bool endsLink(QChar c) {
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'\'';
}

bool isTrailingPunctuation(QChar c) {
    return QStringView(u".,;:!?").contains(c);
}

// Paired by index: the opener and the closer of one kind stand at the same place.
constexpr char16_t kOpeners[] = u"([{";
constexpr char16_t kClosers[] = u")]}";

// Each closing bracket cut off lowers its count, so the brackets are counted once, not per cut.
QStringView trimmed(QStringView link) {
    qsizetype open[3] = {};
    qsizetype closed[3] = {};
    for (QChar c : link) {
        for (int kind = 0; kind < 3; ++kind) {
            open[kind] += c == kOpeners[kind];
            closed[kind] += c == kClosers[kind];
        }
    }
    // "a(b))." has one opener and two closers: the full stop goes, then one bracket, and "a(b)"
    // stays because the counts are now equal.
    while (!link.isEmpty()) {
        const QChar last = link.back();
        const qsizetype kind = QStringView(kClosers).indexOf(last);
        if (kind >= 0 && closed[kind] > open[kind])
            --closed[kind];
        else if (!isTrailingPunctuation(last))
            break;
        link.chop(1);
    }
    return link;
}

// The length of the link prefix that starts at `at`, 0 when none does.
qsizetype prefixAt(QStringView text, qsizetype at) {
    if (at > 0 && (text[at - 1].isLetterOrNumber() || text[at - 1] == u'.'))
        return 0;
    for (QStringView prefix : {QStringView(u"https://"), QStringView(u"http://"), QStringView(u"www.")}) {
        if (text.mid(at).startsWith(prefix, Qt::CaseInsensitive))
            return prefix.size();
    }
    return 0;
}

} // namespace

QList<QString> findLinks(QStringView text) {
    QList<QString> links;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype prefix = prefixAt(text, at);
        if (prefix == 0) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && !endsLink(text[end]))
            ++end;
        const QStringView link = trimmed(text.mid(at, end - at));
        if (link.size() > prefix) {
            const bool bare = link.startsWith(u"www.", Qt::CaseInsensitive);
            links.append(bare ? QStringLiteral("http://") + link.toString() : link.toString());
        }
        // Goes on after the untrimmed run, so a prefix further inside the same run starts no
        // second link.
        at = end;
    }
    return links;
}

std::optional<QString> linkHost(QStringView link) {
    const qsizetype slashes = link.indexOf(u"//");
    // The first test also keeps the index below from going negative.
    if (slashes <= 0 || link[slashes - 1] != u':')
        return std::nullopt;
    QStringView authority = link.mid(slashes + 2);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority.truncate(i);
            break;
        }
    }
    // Without an "@" lastIndexOf gives -1, so the view is cut at 0 and stays whole. "me@Host:80"
    // becomes "Host:80" here and "Host" below.
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0)
        authority.truncate(colon);
    if (authority.isEmpty())
        return std::nullopt;
    return authority.toString();
}
