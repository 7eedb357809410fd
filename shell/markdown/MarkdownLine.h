#pragma once

#include <QList>
#include <QString>

// One line of a short Markdown document, classified by its first characters.
struct MarkdownLine {
    enum class Kind { fence, blank, heading3, heading2, heading1, bullet, numbered, body };

    Kind kind = Kind::body;
    // The item marker ("•" or the digits with their full stop); empty for other kinds.
    QString marker;
    // The text still to be inline-parsed; empty for fences and blank lines.
    QString text;

    friend bool operator==(const MarkdownLine&, const MarkdownLine&) = default;
};

// One entry per line, in order. CR LF line ends count as line feeds, so a document written with
// them reads like one written with line feeds alone.
QList<MarkdownLine> classifyMarkdown(const QString& markdown);
