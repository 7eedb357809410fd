/*
 * Turns a line of Markdown into rich-text HTML. parse walks a range while parseOne renders the
 * element at one position and returns where the next starts; emphasis and link labels go back
 * through parse with a narrower range, which is how nesting works. A failed attempt at emphasis, a
 * link or an autolink appends nothing, and its characters are then shown as written. Text is
 * escaped when it is appended, so finished HTML handed on as a label or wrapped in tags must not
 * be escaped again.
 */
#include "shell/markdown/MarkdownInline.h"

#include <QUrl>

#include <optional>

namespace {

bool isAsciiPunctuation(QChar c) {
    // Unicode classes the listed characters as symbols, not punctuation, so isPunct misses them
    // although a backslash must work before them too.
    return c.unicode() < 128 && (c.isPunct() || QStringLiteral("$+<=>^`|~").contains(c));
}

struct Link {
    qsizetype textStart;
    qsizetype textEnd;
    QString url;
    qsizetype end; // just past the closing parenthesis
};

// A small recursive parser over one line; every method works on [from, to) of m_text.
class InlineParser {
public:
    explicit InlineParser(const QString& text)
        : m_text(text) {}

    QString parse(qsizetype from, qsizetype to) const {
        // Nesting deeper than any real text needs is shown as written, which bounds the recursion.
        if (m_depth > kMaxDepth)
            return m_text.mid(from, to - from).toHtmlEscaped();
        // The early return above comes before the count, so increments and decrements stay paired.
        // With the limit at 16, 17 nested calls parse and the next one escapes its range as text.
        ++m_depth;
        QString html;
        // parseOne must return a position beyond i, or this loop would never end.
        for (qsizetype i = from; i < to;)
            i = parseOne(i, to, html);
        --m_depth;
        return html;
    }

private:
    // Looks at neighbours outside the current range too. Beyond the text it gives a null
    // character, which is neither a space nor a letter, so the ends of the line count as a word
    // boundary.
    QChar at(qsizetype i) const { return i >= 0 && i < m_text.size() ? m_text[i] : QChar(); }

    qsizetype runLength(qsizetype i, qsizetype to) const {
        qsizetype n = 0;
        // Stops at the end of the range, so a run that crosses it counts only as far as the range
        // goes.
        while (i + n < to && m_text[i + n] == m_text[i])
            ++n;
        return n;
    }

    // Appends the rendering of what starts at i and returns where the next element starts.
    qsizetype parseOne(qsizetype i, qsizetype to, QString& html) const {
        const QChar c = m_text[i];
        // Tested first, so an escaped backtick, bracket or star never starts an element. Before a
        // letter the backslash is ordinary text and is shown.
        if (c == u'\\' && i + 1 < to && isAsciiPunctuation(m_text[i + 1])) {
            html += QString(m_text[i + 1]).toHtmlEscaped();
            return i + 2;
        }
        if (c == u'`')
            return parseCode(i, to, html);
        if (c == u'[') {
            // When no link matches, control falls through to the end: the bracket alone is shown
            // and parsing goes on inside the label.
            if (const auto link = matchLink(i, to)) {
                html += renderLink(*link);
                return link->end;
            }
        }
        // Only an openable address counts here. For "<b>" the sign comes out as &lt; and the rest
        // as text, so HTML in the source is displayed, not applied.
        if (c == u'<') {
            if (const qsizetype end = parseAutolink(i, to, html); end > i)
                return end;
        }
        if (c == u'*' || c == u'_' || c == u'~') {
            if (const qsizetype end = parseDelimited(i, to, html); end > i)
                return end;
            // The whole run is shown at once; moving by one character would try its tail again as
            // a shorter delimiter.
            const qsizetype n = runLength(i, to);
            html += m_text.mid(i, n).toHtmlEscaped();
            return i + n;
        }
        html += QString(c).toHtmlEscaped();
        return i + 1;
    }

    // The end of the code span starting at i, or -1 when its backticks close nothing.
    qsizetype codeSpanEnd(qsizetype i, qsizetype to) const {
        const qsizetype n = runLength(i, to);
        for (qsizetype j = i + n; j < to;) {
            if (m_text[j] != u'`') {
                ++j;
                continue;
            }
            // Only a run of exactly the opening length closes the span. In "``a`b``" the single
            // backtick at 3 is passed over, and the pair at 5 gives the end 7.
            const qsizetype m = runLength(j, to);
            if (m == n)
                return j + m;
            j += m;
        }
        return -1;
    }

    qsizetype parseCode(qsizetype i, qsizetype to, QString& html) const {
        const qsizetype n = runLength(i, to);
        const qsizetype end = codeSpanEnd(i, to);
        if (end < 0) {
            html += m_text.mid(i, n).toHtmlEscaped();
            return i + n;
        }
        // Drops the backticks on both sides: for "``a`b``" the length is 7 - 2 - 0 - 2 = 3, which
        // leaves "a`b".
        QString code = m_text.mid(i + n, end - n - i - n);
        // One space is removed from each side, which lets code begin or end with a backtick. Code
        // made only of blanks keeps them.
        if (code.size() >= 2 && code.startsWith(u' ') && code.endsWith(u' ') && !code.trimmed().isEmpty())
            code = code.mid(1, code.size() - 2);
        html += QStringLiteral("<code>") + code.toHtmlEscaped() + QStringLiteral("</code>");
        return end;
    }

    // Where the element at j ends when it is skipped while looking for a closing delimiter.
    qsizetype skip(qsizetype j, qsizetype to) const {
        // Escapes and code spans are stepped over whole, so a star or a bracket inside them closes
        // nothing outside. An unclosed run of backticks is passed as one piece.
        if (m_text[j] == u'\\' && j + 1 < to)
            return j + 2;
        if (m_text[j] == u'`') {
            const qsizetype end = codeSpanEnd(j, to);
            return end > 0 ? end : j + runLength(j, to);
        }
        return j + 1;
    }

    bool canClose(qsizetype j, qsizetype length, QChar c) const {
        // A delimiter after a space cannot close. An underscore also needs a non-word character
        // after its run, so the second one in "_a_b" closes nothing.
        if (at(j - 1).isSpace())
            return false;
        return c != u'_' || !at(j + length).isLetterOrNumber();
    }

    // The start of the nearest run of c at least `length` long that can close, or -1.
    qsizetype findCloser(QChar c, qsizetype length, qsizetype from, qsizetype to) const {
        for (qsizetype j = from; j < to;) {
            if (m_text[j] != c) {
                j = skip(j, to);
                continue;
            }
            const qsizetype m = runLength(j, to);
            // Shorter runs are passed over: in "**a*b**" the single star at 3 cannot end the bold
            // text, the pair at 5 does. A run right at the start is refused, as it would wrap
            // nothing.
            if (m >= length && j > from && canClose(j, m, c))
                return j;
            j += m;
        }
        return -1;
    }

    qsizetype parseDelimited(qsizetype i, qsizetype to, QString& html) const {
        const QChar c = m_text[i];
        const qsizetype n = runLength(i, to);
        // With nothing after it, or a space, the run cannot open: the star in "2 * 3" stays a
        // star.
        if (i + n >= to || m_text[i + n].isSpace())
            return -1;
        // Keeps names such as snake_case whole.
        if (c == u'_' && at(i - 1).isLetterOrNumber())
            return -1;
        if (c == u'~') {
            // One or two tildes strike text out, three or more are shown as written.
            if (n > 2)
                return -1;
            return wrap(i, n, to, QStringLiteral("<s>"), QStringLiteral("</s>"), html);
        }
        // Tries the longest form first and falls back to a shorter one when no run long enough
        // closes it. The other way round, "***a***" would never become bold and italic together.
        if (n >= 3) {
            const qsizetype end = wrap(i, 3, to, QStringLiteral("<b><i>"), QStringLiteral("</i></b>"), html);
            if (end > 0)
                return end;
        }
        if (n >= 2) {
            const qsizetype end = wrap(i, 2, to, QStringLiteral("<b>"), QStringLiteral("</b>"), html);
            if (end > 0)
                return end;
        }
        return wrap(i, 1, to, QStringLiteral("<i>"), QStringLiteral("</i>"), html);
    }

    qsizetype wrap(qsizetype i, qsizetype length, qsizetype to, const QString& open, const QString& close,
                   QString& html) const {
        // The search starts behind the opening delimiter, at the length tried, which can be less
        // than the whole run.
        const qsizetype closer = findCloser(m_text[i], length, i + length, to);
        if (closer < 0)
            return -1;
        html += open + parse(i + length, closer) + close;
        // Only as many characters as were opened are used up. In "*a**" the closer at 2 gives the
        // end 3, and the last star is then shown as text.
        return closer + length;
    }

    std::optional<qsizetype> matchingBracket(qsizetype i, qsizetype to) const {
        int depth = 0;
        for (qsizetype j = i; j < to;) {
            // Inner brackets are counted, so a label may contain a pair of its own. The first pass
            // meets the opening bracket at i and raises the depth to 1.
            if (m_text[j] == u'[')
                ++depth;
            else if (m_text[j] == u']' && --depth == 0)
                return j;
            j = skip(j, to);
        }
        return std::nullopt;
    }

    std::optional<Link> matchLink(qsizetype i, qsizetype to) const {
        const auto close = matchingBracket(i, to);
        if (!close || at(*close + 1) != u'(')
            return std::nullopt;
        qsizetype j = *close + 2;
        while (j < to && m_text[j] == u' ')
            ++j;
        QString url;
        // In angle brackets the address may contain spaces; without them it ends at the first
        // blank or at the parenthesis that closes the link.
        if (at(j) == u'<') {
            const qsizetype end = m_text.indexOf(u'>', j);
            if (end < 0 || end >= to)
                return std::nullopt;
            url = m_text.mid(j + 1, end - j - 1);
            j = end + 1;
        } else {
            int parens = 0;
            const qsizetype start = j;
            // Balanced parentheses belong to the address. In "[a](b(c)d)" the count goes to 1 and
            // back to 0, and the last one makes it -1 and stops at 9, which leaves "b(c)d".
            for (; j < to && !m_text[j].isSpace(); ++j) {
                if (m_text[j] == u'(')
                    ++parens;
                else if (m_text[j] == u')' && --parens < 0)
                    break;
            }
            url = m_text.mid(start, j - start);
        }
        j = skipTitle(j, to);
        // Only blanks and a quoted title may stand before the closing parenthesis; anything else
        // means that this is no link. The title is skipped, not shown.
        if (j < 0 || at(j) != u')')
            return std::nullopt;
        return Link{i + 1, *close, url, j + 1};
    }

    // Skips blanks and an optional quoted title; -1 when the title is not closed.
    qsizetype skipTitle(qsizetype j, qsizetype to) const {
        while (j < to && m_text[j] == u' ')
            ++j;
        const QChar quote = at(j);
        if (j < to && (quote == u'"' || quote == u'\'')) {
            const qsizetype end = m_text.indexOf(quote, j + 1);
            if (end < 0 || end >= to)
                return -1;
            j = end + 1;
            while (j < to && m_text[j] == u' ')
                ++j;
        }
        return j;
    }

    QString renderLink(const Link& link) const {
        const QString label = parse(link.textStart, link.textEnd);
        // An address that may not be opened loses its link but keeps its label, formatting
        // included.
        return isOpenableMarkdownLink(link.url) ? anchor(link.url, label) : label;
    }

    static QString anchor(const QString& url, const QString& labelHtml) {
        // The address is percent-encoded first and escaped for the attribute after that, so an &
        // in a query comes out as &amp;. The label is HTML already and goes in unchanged.
        const QString href = QUrl(url).toString(QUrl::FullyEncoded);
        // Rich text takes an anchor's colour from its markup, not from the label's palette.
        return QStringLiteral("<a href=\"") + href.toHtmlEscaped() +
               QStringLiteral("\" style=\"color:#0a84ff\">") + labelHtml + QStringLiteral("</a>");
    }

    qsizetype parseAutolink(qsizetype i, qsizetype to, QString& html) const {
        const qsizetype end = m_text.indexOf(u'>', i);
        if (end < 0 || end >= to)
            return -1;
        const QString url = m_text.mid(i + 1, end - i - 1);
        // A blank or another < inside means that this is ordinary text, not an address.
        for (const QChar c : url) {
            if (c.isSpace() || c == u'<')
                return -1;
        }
        if (!isOpenableMarkdownLink(url))
            return -1;
        html += anchor(url, url.toHtmlEscaped());
        return end + 1;
    }

    static constexpr int kMaxDepth = 16;
    // A reference, so the text must live as long as the parser.
    const QString& m_text;
    mutable int m_depth = 0;
};

} // namespace

bool isOpenableMarkdownLink(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid())
        return false;
    // A relative address has no scheme and is refused, like every scheme other than these three.
    // The web ones also need a host, and mailto needs something after its colon.
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !parsed.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

QString inlineMarkdownToHtml(const QString& text) {
    // The parser is a temporary for this one call, so its depth starts at 0 for each text.
    return InlineParser(text).parse(0, text.size());
}
