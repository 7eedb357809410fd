#pragma once

#include <QString>

// Qt rich text for one line of inline Markdown: emphasis, strong emphasis, inline code,
// strikethrough and links. Every run of the source text is escaped, so the only markup in the result
// is the parser's own; links become anchors only for http, https and mailto. Delimiters that close
// nothing stay as written.
QString inlineMarkdownToHtml(const QString& text);

// Whether a link target may be opened from a Markdown text.
bool isOpenableMarkdownLink(const QString& url);
