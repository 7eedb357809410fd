/*
 * Builds a column of widgets from a Markdown text, once, in the constructor. The text is
 * classified into lines, and entry turns each line into a widget or into nothing. Headings, list
 * items and body lines all get their text from inlineLabel, which also connects link clicks to the
 * check that decides whether the desktop may open them.
 */
#include "shell/markdown/MarkdownView.h"

#include "shell/markdown/MarkdownInline.h"
#include "shell/markdown/MarkdownLine.h"
#include "shell/markdown/MarkdownText.h"
#include "ui/Fonts.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QColor bodyText{0xD7, 0xD7, 0xDC};

void openIfAllowed(const QString& link) {
    // The target is tested at the click as well, so opening does not rely on how the anchor came
    // to be in the text.
    if (isOpenableMarkdownLink(link))
        QDesktopServices::openUrl(QUrl(link));
}

// Extra space above a heading, on top of the column's spacing.
QWidget* withSpaceAbove(QWidget* content, int space) {
    // Created without a parent: the box takes over the content here, and the view takes over the
    // box when its column adds it.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, space, 0, 0);
    layout->addWidget(content);
    return box;
}

} // namespace

MarkdownView::MarkdownView(const QString& markdown, const QColor& accent, QWidget* parent)
    : QWidget(parent)
    , m_markdown(markdown)
    , m_accent(accent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    const QList<MarkdownLine> lines = classifyMarkdown(markdown);
    for (qsizetype number = 0; number < lines.size(); ++number) {
        QWidget* widget = entry(lines[number]);
        // A skipped fence still uses up its number, so object names follow the source lines: with
        // a fence at 0, the first widget is "line1".
        if (!widget)
            continue;
        widget->setObjectName(QStringLiteral("line%1").arg(number));
        column->addWidget(widget);
    }
}

QWidget* MarkdownView::entry(const MarkdownLine& line) {
    using Kind = MarkdownLine::Kind;
    switch (line.kind) {
    case Kind::fence:
        return nullptr;
    case Kind::blank: {
        auto* strip = new QWidget;
        // The column's spacing of 5 applies on both sides of the strip, so a blank line sets its
        // neighbours 5 + 3 + 5 = 13 pixels apart instead of 5.
        strip->setFixedHeight(3);
        strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return strip;
    }
    case Kind::heading3:
        return withSpaceAbove(inlineLabel(line.text, 12.5, QFont::DemiBold, Theme::textSecondary), 2);
    case Kind::heading2:
        return withSpaceAbove(inlineLabel(line.text, 13.5, QFont::Bold, Theme::textPrimary), 3);
    case Kind::heading1:
        return withSpaceAbove(inlineLabel(line.text, 15, QFont::Bold, Theme::textPrimary), 3);
    case Kind::bullet:
    case Kind::numbered:
        return itemRow(line);
    case Kind::body:
        break;
    }
    return inlineLabel(line.text, 13, QFont::Normal, bodyText);
}

QWidget* MarkdownView::itemRow(const MarkdownLine& line) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    auto* marker = new TextLabel(line.marker, 13, QFont::DemiBold, m_accent);
    // Top alignment keeps the marker beside the first line when the text wraps, and the stretch of
    // 1 gives the text the remaining width.
    layout->addWidget(marker, 0, Qt::AlignTop);
    layout->addWidget(inlineLabel(line.text, 13, QFont::Normal, bodyText), 1, Qt::AlignTop);
    return row;
}

MarkdownText* MarkdownView::inlineLabel(const QString& text, double pixelSize, QFont::Weight weight,
                                        const QColor& color) {
    // The text comes from speech and model output: only the parser's own markup is rich text.
    auto* label = new MarkdownText(QStringLiteral("<span style=\"white-space:pre-wrap\">") +
                                   inlineMarkdownToHtml(text) + QStringLiteral("</span>"));
    // Set after construction, so the font reaches the label's document through its changeEvent.
    label->setFont(uiFont(pixelSize, weight));
    QPalette palette = label->palette();
    // WindowText is the role that the label's paintEvent copies into the text colour.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    connect(label, &MarkdownText::linkActivated, label, &openIfAllowed);
    return label;
}
