/*
 * Checks Markdown display in three stages: classifyMarkdown splits the text into typed lines,
 * inlineMarkdownToHtml turns the markup inside a line into escaped rich text, and MarkdownView
 * builds widgets from both. The first two are tested with tables of input and expected output. The
 * view tests find entries by object names that carry the source line's index, and lay the view out
 * in a panel 360 wide to check wrapping and spacing.
 */
#include "shell/markdown/MarkdownView.h"
#include "shell/markdown/MarkdownInline.h"
#include "shell/markdown/MarkdownLine.h"
#include "shell/markdown/MarkdownText.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// GoogleTest finds this by argument-dependent lookup, so it must stay in QString's own global
// namespace. Inside the unnamed namespace below it would not be found, and failures would not
// print strings as plain text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << text.toStdString();
}

namespace {

using Kind = MarkdownLine::Kind;

// Takes the text before the marker, while the struct holds the marker first: line(Kind::numbered,
// "word", "10.") becomes {numbered, "10.", "word"}.
MarkdownLine line(Kind kind, const QString& text = {}, const QString& marker = {}) {
    return MarkdownLine{kind, marker, text};
}

struct ClassifierCase {
    QString markdown;
    QList<MarkdownLine> lines;
};

// What a reader sees of a label: its rich text laid out and read back as plain text.
QString shownText(const QString& html) {
    QTextDocument document;
    // Parsing undoes the escaping, so &lt;b&gt; reads back as <b>, while a real tag would vanish
    // from the text.
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace

TEST(MarkdownClassifier, ClassifiesEachLineByItsFirstCharacters) {
    const QString bullet = QStringLiteral("\u2022");
    // A marker counts only with whitespace after it, so "-item" and "1." are body lines. Just one
    // such character is removed: "##  x" keeps a space in " x". Line feeds separate lines rather
    // than end them, so a single one gives two blank lines. A fence does not change how the lines
    // inside it are classified.
    const QList<ClassifierCase> cases = {
        {"", {line(Kind::blank)}},
        {"a\n\nb", {line(Kind::body, "a"), line(Kind::blank), line(Kind::body, "b")}},
        {"   \t", {line(Kind::blank)}},
        {"\n", {line(Kind::blank), line(Kind::blank)}},
        {"  - item", {line(Kind::bullet, "item", bullet)}},
        {"* star\n+ plus", {line(Kind::bullet, "star", bullet), line(Kind::bullet, "plus", bullet)}},
        {"-item", {line(Kind::body, "-item")}},
        {"#title", {line(Kind::body, "#title")}},
        {"# One", {line(Kind::heading1, "One")}},
        {"## Two", {line(Kind::heading2, "Two")}},
        {"### Three", {line(Kind::heading3, "Three")}},
        {"#### x", {line(Kind::body, "#### x")}},
        {"##  x", {line(Kind::heading2, " x")}},
        {"10. word", {line(Kind::numbered, "word", "10.")}},
        {"3.\tTab", {line(Kind::numbered, "Tab", "3.")}},
        {"1) x", {line(Kind::body, "1) x")}},
        {"1.", {line(Kind::body, "1.")}},
        {"```swift\ncode\n```", {line(Kind::fence), line(Kind::body, "code"), line(Kind::fence)}},
        {"```\n- still a bullet\n```",
         {line(Kind::fence), line(Kind::bullet, "still a bullet", bullet), line(Kind::fence)}},
        {"**bold", {line(Kind::body, "**bold")}},
        // CR LF ends are read as line feeds rather than leaving one long body line.
        {"# Title\r\n- item\r\n\r\nend",
         {line(Kind::heading1, "Title"), line(Kind::bullet, "item", bullet), line(Kind::blank),
          line(Kind::body, "end")}},
    };
    for (const ClassifierCase& c : cases)
        EXPECT_EQ(classifyMarkdown(c.markdown), c.lines) << c.markdown.toStdString();
}

TEST(MarkdownInline, StylesAndEscapes) {
    // Markup without a partner stays as written, as do asterisks between spaces and underscores
    // inside a word. HTML in the input is escaped, in link labels too. The https and mailto links
    // become anchors, while javascript and file links leave just their label. In an address,
    // quotes are percent-encoded and an ampersand becomes &amp;.
    const QList<std::pair<QString, QString>> cases = {
        {"plain", "plain"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"a & b", "a &amp; b"},
        {"**bold**", "<b>bold</b>"},
        {"*em* and _em_", "<i>em</i> and <i>em</i>"},
        {"***both***", "<b><i>both</i></b>"},
        {"~~gone~~", "<s>gone</s>"},
        {"`a <b> *c*`", "<code>a &lt;b&gt; *c*</code>"},
        {"**bold", "**bold"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"snake_case_name", "snake_case_name"},
        {"\\*not em\\*", "*not em*"},
        {"**<i>x</i>**", "<b>&lt;i&gt;x&lt;/i&gt;</b>"},
        {"[site](https://example.org/a?b=1&c=\"2\")",
         "<a href=\"https://example.org/a?b=1&amp;c=%222%22\" style=\"color:#0a84ff\">site</a>"},
        {"[mail](mailto:me@example.org)",
         "<a href=\"mailto:me@example.org\" style=\"color:#0a84ff\">mail</a>"},
        {"<https://example.org>",
         "<a href=\"https://example.org\" style=\"color:#0a84ff\">https://example.org</a>"},
        {"[run](javascript:alert(1))", "run"},
        {"[file](file:///etc/passwd)", "file"},
        {"[<b>](https://example.org)",
         "<a href=\"https://example.org\" style=\"color:#0a84ff\">&lt;b&gt;</a>"},
        {"[unclosed](https://example.org", "[unclosed](https://example.org"},
    };
    for (const auto& [markdown, html] : cases)
        EXPECT_EQ(inlineMarkdownToHtml(markdown), html) << markdown.toStdString();

    // Model output can nest without end; past a depth the rest shows as written.
    const QString deep = QString("[").repeated(5000) + "x" + QString("](https://example.org)").repeated(5000);
    // The innermost brackets lie past the depth limit, so at least the four next to the x must
    // come out as literal text.
    EXPECT_TRUE(inlineMarkdownToHtml(deep).contains("[[[[x]"));
}

TEST(MarkdownView, ShowsOneEntryPerLineAndMarkupAsText) {
    const MarkdownView view("## Notes\n```\n<b>x</b>\n```\n\n12. **done**", Qt::red);
    // The pattern picks out the entries alone, as other child widgets have different names or
    // none.
    const QList<QWidget*> entries = view.findChildren<QWidget*>(QRegularExpression("^line\\d+$"));
    QStringList names;
    for (const QWidget* entry : entries)
        names << entry->objectName();
    // Sorting makes the comparison independent of child order. It compares text, which matches
    // line order while the indexes have one digit.
    names.sort();
    // The fence lines (1 and 3) take no place.
    EXPECT_EQ(names, (QStringList{"line0", "line2", "line4", "line5"}));

    // A body line is itself the named MarkdownText, whereas the numbered item on line5 is a widget
    // that holds a marker label and a text.
    const auto* body = view.findChild<MarkdownText*>("line2");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->plainText(), "<b>x</b>");
    // The first check reads the stored plain text, this one what the rich text shows. Unescaped
    // HTML would lose its tags here.
    EXPECT_EQ(shownText(body->html()), "<b>x</b>");

    const QWidget* item = view.findChild<QWidget*>("line5");
    const QList<QLabel*> markers = item->findChildren<QLabel*>();
    // Exactly one QLabel also means that the item's text is not a QLabel.
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(markers[0]->text(), "12.");
    // Plain text format keeps Qt from reading the marker as rich text.
    EXPECT_EQ(markers[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(markers[0]->palette().color(QPalette::WindowText), QColor(Qt::red));
    const QList<MarkdownText*> itemTexts = item->findChildren<MarkdownText*>();
    ASSERT_EQ(itemTexts.size(), 1);
    EXPECT_EQ(itemTexts[0]->plainText(), "done");
    // The view is never shown or laid out here, so the blank line's height of 3 must already be
    // set when the view is built.
    EXPECT_EQ(view.findChild<QWidget*>("line4")->height(), 3);
}

TEST(MarkdownView, RendersASummaryWithItemTextIndentedPastItsMarker) {
    QWidget panel;
    panel.setPalette(Theme::darkPalette());
    panel.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&panel);
    auto* view =
        new MarkdownView("# Weekly sync\n## Decisions\nThe team **agreed** to ship on *Friday* "
                         "after `make check` passes.\n\n### Action items\n- Anna drafts the "
                         "release notes and sends them to [the list](https://example.org/list) "
                         "before noon\n- ~~Move the demo~~\n10. Numbered <b>x</b>\n```\nignored fence\n```",
                         Theme::orange);
    // Adding the view to the layout makes it a child of the panel, which then deletes it.
    layout->addWidget(view);
    panel.setFixedWidth(360);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    // Wrapped text gets taller as it gets narrower, so the panel's height is derived from its
    // fixed width. The events that follow apply the layout before positions are read.
    panel.resize(360, panel.heightForWidth(360));
    QApplication::processEvents();
    ASSERT_TRUE(panel.grab().save(QStringLiteral(QUINBLE_BINARY_DIR "/markdown-view.png")));

    // Counting from zero and including the blank line, line5 is the first bullet, whose text is
    // long enough to wrap.
    const QWidget* row = view->findChild<QWidget*>("line5");
    const auto* marker = row->findChild<QLabel*>();
    const auto* text = row->findChild<MarkdownText*>();
    ASSERT_TRUE(marker && text);
    // The text must start at least 7 pixels past the marker's right edge: a marker at 0 with a
    // width of 6 would need the text at 13 or beyond.
    EXPECT_GE(text->x(), marker->x() + marker->width() + 7);
    EXPECT_GT(text->height(), marker->height()); // the item text wrapped, the marker did not
    // Every line is as tall as its text, without gaps between the lines.
    for (const MarkdownText* line : view->findChildren<MarkdownText*>())
        EXPECT_LE(line->height(), line->heightForWidth(line->width()) + 1) << line->plainText().toStdString();
}

TEST(MarkdownView, AWordLongerThanTheLineBreaksInsideTheLine) {
    // 20 characters plus 150 give 170 without a space, far too wide for one line of the panel.
    const QString word = QString("https://example.org/") + QString("x").repeated(150);
    // The same word goes through a body line, a bullet and a heading, as each must be able to
    // break inside it.
    const QString cases[] = {"See " + word + " for more", "- " + word, "## " + word};
    for (const QString& markdown : cases) {
        QWidget panel;
        auto* layout = new QVBoxLayout(&panel);
        auto* view = new MarkdownView(markdown, Theme::orange);
        layout->addWidget(view);
        panel.setFixedWidth(360);
        panel.setAttribute(Qt::WA_DontShowOnScreen);
        panel.show();
        panel.resize(360, panel.heightForWidth(360));
        QApplication::processEvents();

        const auto* text = view->findChild<MarkdownText*>();
        ASSERT_NE(text, nullptr) << markdown.toStdString();
        // Mapped to the panel's coordinates, because the text's own position is relative to its
        // parent, which differs between a bullet and a body line.
        const QRect shown = QRect(text->mapTo(&panel, QPoint(0, 0)), text->size());
        EXPECT_LE(shown.right(), panel.contentsRect().right()) << markdown.toStdString();
        // Staying inside the panel could also mean that the word was cut off, so the text must be
        // at least three lines tall as well.
        EXPECT_GE(text->height(), 3 * text->fontMetrics().lineSpacing()) << markdown.toStdString();
        // Breaking the word must not put extra characters into the plain text.
        EXPECT_TRUE(text->plainText().contains(word));
    }
}
