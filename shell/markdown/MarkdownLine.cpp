/*
 * Splits a Markdown text at line feeds and sorts each line by its leading characters. No state
 * passes from one line to the next, so text between two fence lines is classified like any other
 * text.
 */
#include "shell/markdown/MarkdownLine.h"

#include <QRegularExpression>

namespace {

bool isSpaceOrTab(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimSpacesAndTabs(const QString& line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isSpaceOrTab(line[start]))
        ++start;
    while (end > start && isSpaceOrTab(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

MarkdownLine classifyLine(const QString& line) {
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\.\\s"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    // Trimming comes first, so indentation does not change the kind, and a marker with nothing
    // after it loses its space: "- " becomes "-" and ends as body.
    const QString t = trimSpacesAndTabs(line);
    if (t.startsWith(QLatin1String("```")))
        return {MarkdownLine::Kind::fence, {}, {}};
    if (t.isEmpty())
        return {MarkdownLine::Kind::blank, {}, {}};
    if (t.startsWith(QLatin1String("### ")))
        return {MarkdownLine::Kind::heading3, {}, t.mid(4)};
    if (t.startsWith(QLatin1String("## ")))
        return {MarkdownLine::Kind::heading2, {}, t.mid(3)};
    if (t.startsWith(QLatin1String("# ")))
        return {MarkdownLine::Kind::heading1, {}, t.mid(2)};
    for (const char* marker : {"- ", "* ", "+ "}) {
        if (t.startsWith(QLatin1String(marker)))
            return {MarkdownLine::Kind::bullet, QStringLiteral("\u2022"), t.mid(2)};
    }
    // For "12. Buy milk" the match is "12. ", so the marker becomes "12." and the text starts at
    // index 4.
    const QRegularExpressionMatch match = numbered.match(t);
    if (match.hasMatch())
        return {MarkdownLine::Kind::numbered, trimSpacesAndTabs(match.captured()),
                t.mid(match.capturedEnd())};
    return {MarkdownLine::Kind::body, {}, t};
}

} // namespace

QList<MarkdownLine> classifyMarkdown(const QString& markdown) {
    QString normalised = markdown;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QList<MarkdownLine> lines;
    // Empty parts keep their place: "a\n\nb" gives three entries, the middle one blank.
    for (const QString& line : normalised.split(u'\n', Qt::KeepEmptyParts))
        lines.append(classifyLine(line));
    return lines;
}
