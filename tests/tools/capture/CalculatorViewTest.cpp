/*
 * Drives the calculator page with key and mouse events and compares what the rows show, what the
 * tool holds as lines, and what is stored as a JSON array under calc.lines. The base fixture
 * stores a pad before it builds the app state, then shows the page and waits until it is active.
 * Exchange rates arrive when a test answers the fake downloader's request by hand. The long-pad
 * fixture opens 3000 lines, far more than get a row widget, and checks the rows against the tool's
 * lines after scrolling, typing, tabbing and removing.
 */
#include "tools/capture/CalculatorView.h"
#include "app/AppState.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/capture/CalculatorEvaluator.h"
#include "tools/capture/CalculatorPad.h"
#include "tools/capture/CalculatorRow.h"
#include "tools/capture/CalculatorTool.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QColor kResultColor{0x7D, 0xE0, 0x8F};

// The loop runs on the size of the object, so it adds X00 to X27 beside EUR and CHF and stops at
// 30. The page then counts 31, one more than the answer holds, because it already counts 1 before
// any answer.
QByteArray thirtyRates() {
    QJsonObject rates{{"EUR", 0.9}, {"CHF", 0.8}};
    for (int i = 0; rates.size() < 30; ++i)
        rates.insert(QStringLiteral("X%1").arg(i, 2, 10, QChar('0')), 2.0);
    return QJsonDocument(QJsonObject{{"rates", rates}}).toJson();
}

// A missing key, or data that does not parse as JSON, gives an empty list rather than a failure.
QStringList storedPad(const UserDefaults& defaults) {
    return QJsonDocument::fromJson(defaults.data("calc.lines").value_or("")).toVariant().toStringList();
}

// What each row shows: its text, and its result when it has one.
QStringList shown(const CalculatorView& view) {
    QStringList result;
    // isVisibleTo asks whether the label is hidden within its own row, so the answer does not
    // depend on the page being on screen.
    for (const CalculatorRow* row : view.rows())
        result.append(row->field()->text() +
                      (row->result()->isVisibleTo(row) ? " = " + row->result()->text() : ""));
    return result;
}

// The page on a stored pad, at the panel's size and active.
class CalculatorPage : public ::testing::Test {
protected:
    // Meant for one call per test: a second call would replace the app state while the earlier
    // view still stands on it.
    void open(const QStringList& pad) {
        // Has to come before the app state is built, so that the stored pad is there when the
        // calculator is created.
        ports.defaults->setData("calc.lines", QJsonDocument(QJsonArray::fromStringList(pad)).toJson());
        app = std::make_unique<AppState>(ports.ports());
        view = std::make_unique<CalculatorView>(app->calculator(), *app, kResultColor);
        view->setPalette(Theme::darkPalette());
        view->setAutoFillBackground(true);
        view->resize(360, 520);
        view->show();
        view->activateWindow();
        // Keyboard focus needs an active window; without the wait, the tests that call setFocus or
        // read focusWidget could run too early.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    // Members are destroyed in reverse order, so the view goes before the app state it was built
    // on, and the app state before the ports.
    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;
    std::unique_ptr<CalculatorView> view;
};

class CalculatorViewTest : public CalculatorPage {
protected:
    CalculatorViewTest() {
        // Six stored lines, at indexes 0 to 5: a percentage, two currency conversions, a comment,
        // a unit conversion and a division by zero. The page adds a blank line at index 6, which
        // the tests reach as the last row.
        open({"18 % of 1,250", u"20 € in $"_s, "# rent", "5 in in cm", "7 / 0", "100 USD to CHF"});
    }
};

} // namespace

TEST_F(CalculatorViewTest, ShowsEachLineWithItsResultAndTheRateCount) {
    EXPECT_EQ(view->rateCount()->text(), "1 rate");
    ASSERT_EQ(ports.ratesDownloader.requests.size(), 1);
    // The answer is delivered within this call, so the new count and the currency results can be
    // checked right after it.
    ports.ratesDownloader.requests[0].done(thirtyRates());

    EXPECT_EQ(view->rateCount()->text(), "31 rates");
    // The rates are units per dollar: 20 / 0.9 gives $22.22 and 100 * 0.8 gives CHF 80. The
    // comment and the division by zero show their text alone, with no result label.
    EXPECT_EQ(shown(*view), (QStringList{"18 % of 1,250 = 225", u"20 € in $ = $22.22"_s, "# rent",
                                         "5 in in cm = 12.7 cm", "7 / 0", "100 USD to CHF = CHF 80", ""}));
    EXPECT_EQ(storedPad(*ports.defaults).size(), 7); // the blank line offered at the end is stored too
    EXPECT_TRUE(view->clearButton()->isVisibleTo(view.get()));

    QApplication::processEvents(); // lets the footer take the width of its new count
    const QString path = QStringLiteral(QUINBLE_BINARY_DIR "/calculator-page.png");
    ASSERT_TRUE(view->grab().save(path));
    const QImage image = view->grab().toImage();
    // Counts pixels of exactly the colour handed to the view, to prove that the results are
    // painted in it. Smoothed glyph edges blend with the background and do not match, so the test
    // asks for a modest number of pixels rather than an exact one.
    int resultPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            resultPixels += image.pixelColor(x, y) == kResultColor ? 1 : 0;
    }
    EXPECT_GT(resultPixels, 50);
}

TEST_F(CalculatorViewTest, TypingAddsABlankLineAndHoverOffersRemoval) {
    QLineEdit* last = view->rows().last()->field();
    QTest::keyClicks(last, "2+2");
    // mid(6) skips the fixture's six lines. Typing into the blank line at index 6 turns it into
    // "2+2" and puts a new blank line at index 7.
    EXPECT_EQ(shown(*view).mid(6), (QStringList{"2+2 = 4", ""}));
    EXPECT_EQ(storedPad(*ports.defaults).mid(6), (QStringList{"2+2", ""}));
    EXPECT_EQ(last->text(), "2+2"); // the field kept its text while the pad grew

    CalculatorRow* comment = view->rows()[2];
    EXPECT_FALSE(comment->removeButton()->isVisibleTo(comment));
    // The enter event is sent by hand, so the test does not depend on where the real pointer is.
    // The remove button stays hidden until its row gets one.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(comment, &enter);
    ASSERT_TRUE(comment->removeButton()->isVisibleTo(comment));
    QTest::mouseClick(comment->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(storedPad(*ports.defaults).contains("# rent"));
    // Typing made eight rows, and removing the comment leaves seven.
    EXPECT_EQ(view->rows().size(), 7);
}

TEST_F(CalculatorViewTest, ClearLeavesOneEmptyLineAndBackGoesToTheDashboard) {
    // Leaves the dashboard first, so that the check after Back sees a real change of route.
    app->setRoute(Route::tool(ToolID::calculator));
    QTest::mouseClick(view->clearButton(), Qt::LeftButton);

    ASSERT_EQ(view->rows().size(), 1);
    EXPECT_EQ(view->rows()[0]->field()->placeholderText(), "Try 20 EUR in USD");
    EXPECT_FALSE(view->clearButton()->isVisibleTo(view.get()));
    EXPECT_EQ(storedPad(*ports.defaults), QStringList{""});

    QTest::keyClicks(view->rows()[0]->field(), " ");
    EXPECT_TRUE(view->clearButton()->isVisibleTo(view.get())); // spaces count as text
    EXPECT_EQ(view->rows()[0]->field()->placeholderText(), "");

    // Without a name, findChild returns the first button it meets, so the accessible name is
    // checked before the click.
    QAbstractButton* back = view->findChild<QAbstractButton*>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->accessibleName(), "Back");
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(app->route() == Route::dashboard());
}

// A stored line longer than the field holds is cut to what the field holds, so typing reaches it.
TEST(CalculatorLongLine, AStoredLineLongerThanTheFieldIsCutAndStaysEditable) {
    TempLogFolder logs;
    TestPorts ports;
    const QString longLine = QString(40000, QLatin1Char('1'));
    // A character of two code units across the field's end.
    const QString pairAcrossTheEnd = QString(32766, QLatin1Char('2')) + u"\U0001F600"_s + "2";
    // Both lines are stored before the app state exists, so it is the loading of the pad that has
    // to cut them, not typing.
    ports.defaults->setData("calc.lines", QJsonDocument(QJsonArray{longLine, pairAcrossTheEnd}).toJson());
    AppState app(ports.ports());
    CalculatorView view(app.calculator(), app, kResultColor);
    // Lets Qt lay out and show the view without putting a window on the screen. The key events
    // below are sent straight to the field, so no active window is awaited.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QLineEdit* field = view.rows()[0]->field();
    const int held = field->maxLength();
    const QList<CalcLine>& lines = app.calculator().lines();
    EXPECT_EQ(lines[0].text.size(), held);
    // QLineEdit holds 32767 code units by default. The pair takes indexes 32766 and 32767, so a
    // cut at the limit would keep only its first half. The whole character is dropped instead,
    // which leaves 32766 units, one less than the field holds.
    EXPECT_EQ(lines[1].text.size(), held - 1);
    EXPECT_TRUE(pairAcrossTheEnd.startsWith(lines[1].text));
    // Field and tool must hold the same cut text; if they differed, the first edit would change
    // more than the user typed. Comparing inside EXPECT_TRUE makes a failure name the row instead
    // of printing tens of thousands of characters.
    for (int row = 0; row < 2; ++row)
        EXPECT_TRUE(view.rows()[row]->field()->text() == lines[row].text) << "row " << row;

    // Backspace removes the character before the cursor, so the cursor is moved to the end first.
    // The loss of one unit then has to show in the field, the tool and the store alike.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text().size(), held - 1);
    EXPECT_EQ(app.calculator().lines()[0].text.size(), held - 1);
    EXPECT_EQ(storedPad(*ports.defaults).value(0).size(), held - 1);

    // With everything selected, the first typed character replaces the whole long line.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "2+2");
    EXPECT_EQ(shown(view).value(0), "2+2 = 4");
    EXPECT_EQ(storedPad(*ports.defaults).value(0), "2+2");
}

TEST_F(CalculatorViewTest, ALongResultEndsInAnEllipsisAndThePadStaysInsideThePanel) {
    const QString big = "999999999999999 * 999999999999999 * 999999999999999 * 999999999999999";
    QTest::keyClicks(view->rows().last()->field(), big);
    QApplication::processEvents();
    // Typing added a blank line below, so the line typed in is still at index 6 but is no longer
    // the last row.
    CalculatorRow* row = view->rows()[6];
    const QLabel* result = row->result();
    ASSERT_TRUE(result->isVisibleTo(row));
    const QString value = result->text();
    // Precondition of the test: the value alone is wider than the 360-pixel panel, so it cannot
    // fit beside any field.
    ASSERT_GT(result->fontMetrics().horizontalAdvance(value), 360);

    EXPECT_EQ(result->toolTip(), value);
    // The result label is the one to give way: it is narrower than its text, with the full value
    // in the tooltip, while the field keeps at least its minimum width.
    EXPECT_LT(result->width(), result->fontMetrics().horizontalAdvance(value));
    EXPECT_GE(row->field()->width(), row->field()->minimumSizeHint().width());
    EXPECT_LE(view->minimumSizeHint().width(), 360);
    for (const CalculatorRow* each : view->rows()) {
        // Row geometry is relative to the row's parent, so it is mapped into the view before its
        // right edge is compared with the view's.
        const QRect shown(each->mapTo(view.get(), QPoint(0, 0)), each->size());
        EXPECT_LE(shown.right(), view->rect().right()) << each->field()->text().toStdString();
    }
}

namespace {

// A long pad: "n * 2" on even lines, a comment on odd ones.
QStringList longPad(int count) {
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts.append(i % 2 ? QStringLiteral("# line %1").arg(i) : QStringLiteral("%1 * 2").arg(i));
    return texts;
}

// The rows in sight are consecutive lines of the pad, in order and from top to bottom, each showing its
// line's text and result; the index of the first.
qsizetype expectRowsShowThePad(const CalculatorView& view, const CalculatorTool& tool) {
    const QList<CalculatorRow*> rows = view.rows();
    EXPECT_FALSE(rows.isEmpty());
    // EXPECT does not stop the function, so it returns here before rows.first() is called on an
    // empty list.
    if (rows.isEmpty())
        return -1;
    const QList<CalcLine>& lines = tool.lines();
    // The first row is located by its id, and every later row must then match the line that
    // follows. This catches gaps, repeats and rows left over from an earlier scroll position.
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [&](const CalcLine& line) { return line.id == rows.first()->id(); });
    EXPECT_NE(first, lines.end());
    const qsizetype index = first - lines.begin();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // value() gives a default line when the index is past the end, so a wrong row is reported
        // as a mismatch instead of reading outside the list.
        const CalcLine& line = lines.value(index + i);
        const CalculatorRow* row = rows[i];
        EXPECT_EQ(row->id(), line.id) << "row " << i;
        EXPECT_EQ(row->field()->text(), line.text) << "row " << i;
        // The expected result is worked out anew with the tool's present rates, so a row that
        // missed a change of text or rates fails here.
        const std::optional<QString> result = CalculatorEvaluator::evaluate(line.text, tool.rates());
        EXPECT_EQ(row->result()->isVisibleTo(row), result.has_value()) << line.text.toStdString();
        EXPECT_EQ(row->result()->text(), result.value_or(QString())) << line.text.toStdString();
        if (i > 0) {
            EXPECT_GT(row->y(), rows[i - 1]->y());
        }
    }
    return index;
}

class CalculatorLongPadTest : public CalculatorPage {
protected:
    static constexpr int kLines = 3000;

    CalculatorLongPadTest() { open(longPad(kLines)); }

    CalculatorTool& tool() { return app->calculator(); }
    QScrollBar* bar() { return view->pad()->verticalScrollBar(); }
};

} // namespace

// Only the lines in sight have rows; scrolling shows the lines at that place, and typing there edits them.
TEST_F(CalculatorLongPadTest, RowsFollowTheScrollAndEditTheLineTheyShow) {
    // Searches the whole widget tree rather than rows(), so rows that exist but are not in sight
    // count towards the limit too.
    EXPECT_LT(view->findChildren<CalculatorRow*>().size(), 40);
    EXPECT_EQ(expectRowsShowThePad(*view, tool()), 0);
    EXPECT_EQ(tool().lines().size(), kLines + 1); // and the blank line to type into

    // Each place shows the line it was scrolled to.
    const struct {
        const char* name;
        std::function<void()> scroll;
        qsizetype line;
    } places[] = {
        {"middle", [&] { view->pad()->scrollToLine(1500); }, 1500},
        {"end", [&] { bar()->setValue(bar()->maximum()); }, kLines},
        {"top", [&] { bar()->setValue(0); }, 0},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        place.scroll();
        const qsizetype first = expectRowsShowThePad(*view, tool());
        // The line must lie between the first row and the one after the last. For "end" that line
        // is index 3000, the blank one below the 3000 stored lines.
        EXPECT_LE(first, place.line);
        EXPECT_GT(first + view->rows().size(), place.line);
        EXPECT_LT(view->findChildren<CalculatorRow*>().size(), 40);
    }

    view->pad()->scrollToLine(1500);
    const qsizetype first = expectRowsShowThePad(*view, tool());
    const qsizetype pick = first % 2 == 0 ? 4 : 3; // a line "n * 2"
    CalculatorRow* row = view->rows()[pick];
    const qsizetype index = first + pick;
    QTest::keyClick(row->field(), Qt::Key_End);
    QTest::keyClicks(row->field(), " + 1");
    EXPECT_EQ(tool().lines()[index].text, QStringLiteral("%1 * 2 + 1").arg(index));
    EXPECT_EQ(row->result()->text(), CalculatorEvaluator::format(double(index * 2 + 1)));
    EXPECT_EQ(storedPad(*ports.defaults).value(index), tool().lines()[index].text);
    EXPECT_EQ(storedPad(*ports.defaults).size(), kLines + 1);
    expectRowsShowThePad(*view, tool());

    // The last line: typing into it adds the blank line below, which the pad makes room for.
    bar()->setValue(bar()->maximum());
    QTest::keyClicks(view->rows().last()->field(), "6*7");
    EXPECT_EQ(tool().lines().size(), kLines + 2);
    EXPECT_EQ(tool().lines()[kLines].text, "6*7");
    // The pad is one line longer now, so the bar is moved to the new end before the last two rows
    // are read.
    bar()->setValue(bar()->maximum());
    EXPECT_EQ(shown(*view).mid(shown(*view).size() - 2), (QStringList{"6*7 = 42", ""}));
}

// The line being typed in keeps its row, its cursor and the keyboard while it is scrolled away; the
// pad's results follow the rates everywhere.
TEST_F(CalculatorLongPadTest, TheLineBeingTypedInKeepsTheKeyboardOutOfSight) {
    CalculatorRow* row = view->rows()[2];
    const QUuid id = row->id();
    row->field()->setFocus();
    // Puts the cursor before the text "2 * 2", so that typing 1 later makes "12 * 2", which gives
    // 24 and leaves the cursor at position 1.
    QTest::keyClick(row->field(), Qt::Key_Home);

    bar()->setValue(bar()->maximum() / 2);
    ASSERT_TRUE(row->field()->hasFocus());
    // The row that holds the keyboard still exists, but rows() leaves it out while its line is out
    // of sight.
    for (const CalculatorRow* each : view->rows())
        EXPECT_NE(each->id(), id);
    QTest::keyClicks(row->field(), "1");
    EXPECT_EQ(tool().lines()[2].text, "12 * 2");
    expectRowsShowThePad(*view, tool());

    bar()->setValue(0);
    // Compares pointers: the same widget has to come back, since a new row for the line would have
    // lost the cursor and the focus.
    EXPECT_EQ(view->rows()[2], row);
    EXPECT_EQ(row->result()->text(), "24");
    EXPECT_EQ(row->field()->cursorPosition(), 1);

    ASSERT_EQ(ports.ratesDownloader.requests.size(), 1);
    ports.ratesDownloader.requests[0].done(thirtyRates());
    EXPECT_EQ(view->rateCount()->text(), "31 rates");
    tool().setText(tool().lines()[10].id, "20 EUR in USD");
    tool().setText(tool().lines()[2000].id, "20 EUR in USD");
    // One line lies near the top and the other far down, so the results are checked at two distant
    // places of the pad.
    for (qsizetype line : {10, 2000}) {
        view->pad()->scrollToLine(line);
        expectRowsShowThePad(*view, tool());
    }
}

// Tab walks the lines in pad order, bringing each into sight.
TEST_F(CalculatorLongPadTest, TabWalksTheLinesInOrder) {
    const int inSight = int(view->rows().size());
    view->rows()[0]->field()->setFocus();
    for (int i = 0; i < inSight + 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(), tool().lines()[inSight + 5].text);
    // Going down brings the focused line in as the last row, so the pad scrolls no further than it
    // needs to.
    EXPECT_TRUE(view->rows().last()->field() == focused);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text(),
              tool().lines()[inSight + 4].text);
}

// Removing lines and Clear: the rows show the pad as it is now.
TEST_F(CalculatorLongPadTest, RemovingLinesShiftsTheRowsAndClearLeavesOne) {
    view->pad()->scrollToLine(1000);
    CalculatorRow* row = view->rows()[1];
    const QString removed = row->field()->text();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    ASSERT_TRUE(row->removeButton()->isVisibleTo(row));
    QTest::mouseClick(row->removeButton(), Qt::LeftButton);
    // The pad had 3001 lines with its blank one, so 3000 remain.
    EXPECT_EQ(tool().lines().size(), kLines);
    EXPECT_FALSE(storedPad(*ports.defaults).contains(removed));
    expectRowsShowThePad(*view, tool());

    QTest::mouseClick(view->clearButton(), Qt::LeftButton);
    ASSERT_EQ(view->rows().size(), 1);
    EXPECT_EQ(view->rows()[0]->field()->placeholderText(), "Try 20 EUR in USD");
    // A single row fits in the pad, so nothing is left to scroll.
    EXPECT_EQ(bar()->maximum(), 0);
    EXPECT_EQ(storedPad(*ports.defaults), QStringList{""});
}

// A pad too large to save whole says on the page how much of it will be back next time; cut down, the note
// goes.
TEST_F(CalculatorPage, APadTooLargeToSaveWholeSaysHowMuchIsSaved) {
    open({"1 + 1"});
    EXPECT_FALSE(view->notSavedNote()->isVisible());
    QList<CalcLine> pad;
    for (int i = 0; i < 700; ++i)
        pad.append(CalcLine::withText(QString(CalcLine::kMaxLength, u'7')));
    app->calculator().setLines(pad);
    const qsizetype saved = app->calculator().storedLineCount();
    // Precondition of the test: 700 lines of the greatest length must exceed what is saved, or the
    // note would have no reason to appear.
    ASSERT_LT(saved, pad.size());
    EXPECT_TRUE(view->notSavedNote()->isVisible());
    EXPECT_EQ(
        view->notSavedNote()->text(),
        QStringLiteral("This pad is too large to save whole: only its first %1 lines will be here next time.")
            .arg(saved));
    // The tool's count, the number in the note and the lines actually stored have to agree.
    EXPECT_EQ(storedPad(*ports.defaults).size(), saved);
    app->calculator().setLines({CalcLine::withText("2 * 3")});
    EXPECT_FALSE(view->notSavedNote()->isVisible());
}
