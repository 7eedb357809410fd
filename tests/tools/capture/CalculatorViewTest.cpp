#include "tools/capture/CalculatorView.h"
#include "app/AppState.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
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
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QColor kResultColor{0x7D, 0xE0, 0x8F};

QByteArray thirtyRates() {
    QJsonObject rates{{"EUR", 0.9}, {"CHF", 0.8}};
    for (int i = 0; rates.size() < 30; ++i)
        rates.insert(QStringLiteral("X%1").arg(i, 2, 10, QChar('0')), 2.0);
    return QJsonDocument(QJsonObject{{"rates", rates}}).toJson();
}

QStringList storedPad(const UserDefaults& defaults) {
    return QJsonDocument::fromJson(defaults.data("calc.lines").value_or("")).toVariant().toStringList();
}

// What each row shows: its text, and its result when it has one.
QStringList shown(const CalculatorView& view) {
    QStringList result;
    for (const CalculatorRow* row : view.rows())
        result.append(row->field()->text() +
                      (row->result()->isVisibleTo(row) ? " = " + row->result()->text() : ""));
    return result;
}

class CalculatorViewTest : public ::testing::Test {
protected:
    CalculatorViewTest() {
        ports.defaults->setData(
            "calc.lines", QJsonDocument(QJsonArray::fromStringList({"18 % of 1,250", u"20 € in $"_s, "# rent",
                                                                    "5 in in cm", "7 / 0", "100 USD to CHF"}))
                              .toJson());
        app = std::make_unique<AppState>(ports.ports());
        view = std::make_unique<CalculatorView>(app->calculator(), *app, kResultColor);
        view->setPalette(Theme::darkPalette());
        view->setAutoFillBackground(true);
        view->resize(360, 520);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
    }

    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;
    std::unique_ptr<CalculatorView> view;
};

} // namespace

TEST_F(CalculatorViewTest, ShowsEachLineWithItsResultAndTheRateCount) {
    EXPECT_EQ(view->rateCount()->text(), "1 rates");
    ASSERT_EQ(ports.ratesDownloader.requests.size(), 1);
    ports.ratesDownloader.requests[0].done(thirtyRates());

    EXPECT_EQ(view->rateCount()->text(), "31 rates");
    EXPECT_EQ(shown(*view), (QStringList{"18 % of 1,250 = 225", u"20 € in $ = $22.22"_s, "# rent",
                                         "5 in in cm = 12.7 cm", "7 / 0", "100 USD to CHF = CHF 80", ""}));
    EXPECT_EQ(storedPad(*ports.defaults).size(), 7); // the blank line offered at the end is stored too
    EXPECT_TRUE(view->clearButton()->isVisibleTo(view.get()));

    QApplication::processEvents(); // lets the footer take the width of its new count
    const QString path = QStringLiteral(QUINBLE_BINARY_DIR "/calculator-page.png");
    ASSERT_TRUE(view->grab().save(path));
    const QImage image = view->grab().toImage();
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
    EXPECT_EQ(shown(*view).mid(6), (QStringList{"2+2 = 4", ""}));
    EXPECT_EQ(storedPad(*ports.defaults).mid(6), (QStringList{"2+2", ""}));
    EXPECT_EQ(last->text(), "2+2"); // the field kept its text while the pad grew

    CalculatorRow* comment = view->rows()[2];
    EXPECT_FALSE(comment->removeButton()->isVisibleTo(comment));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(comment, &enter);
    ASSERT_TRUE(comment->removeButton()->isVisibleTo(comment));
    QTest::mouseClick(comment->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(storedPad(*ports.defaults).contains("# rent"));
    EXPECT_EQ(view->rows().size(), 7);
}

TEST_F(CalculatorViewTest, ClearLeavesOneEmptyLineAndBackGoesToTheDashboard) {
    app->setRoute(Route::tool(ToolID::calculator));
    QTest::mouseClick(view->clearButton(), Qt::LeftButton);

    ASSERT_EQ(view->rows().size(), 1);
    EXPECT_EQ(view->rows()[0]->field()->placeholderText(), "Try 20 EUR in USD");
    EXPECT_FALSE(view->clearButton()->isVisibleTo(view.get()));
    EXPECT_EQ(storedPad(*ports.defaults), QStringList{""});

    QTest::keyClicks(view->rows()[0]->field(), " ");
    EXPECT_TRUE(view->clearButton()->isVisibleTo(view.get())); // spaces count as text
    EXPECT_EQ(view->rows()[0]->field()->placeholderText(), "");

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
    ports.defaults->setData("calc.lines", QJsonDocument(QJsonArray{longLine, pairAcrossTheEnd}).toJson());
    AppState app(ports.ports());
    CalculatorView view(app.calculator(), app, kResultColor);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QLineEdit* field = view.rows()[0]->field();
    const int held = field->maxLength();
    const QList<CalcLine>& lines = app.calculator().lines();
    EXPECT_EQ(lines[0].text.size(), held);
    EXPECT_EQ(lines[1].text.size(), held - 1);
    EXPECT_TRUE(pairAcrossTheEnd.startsWith(lines[1].text));
    for (int row = 0; row < 2; ++row)
        EXPECT_TRUE(view.rows()[row]->field()->text() == lines[row].text) << "row " << row;

    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text().size(), held - 1);
    EXPECT_EQ(app.calculator().lines()[0].text.size(), held - 1);
    EXPECT_EQ(storedPad(*ports.defaults).value(0).size(), held - 1);

    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "2+2");
    EXPECT_EQ(shown(view).value(0), "2+2 = 4");
    EXPECT_EQ(storedPad(*ports.defaults).value(0), "2+2");
}

TEST_F(CalculatorViewTest, ALongResultEndsInAnEllipsisAndThePadStaysInsideThePanel) {
    const QString big = "999999999999999 * 999999999999999 * 999999999999999 * 999999999999999";
    QTest::keyClicks(view->rows().last()->field(), big);
    QApplication::processEvents();
    CalculatorRow* row = view->rows()[6];
    const QLabel* result = row->result();
    ASSERT_TRUE(result->isVisibleTo(row));
    const QString value = result->text();
    ASSERT_GT(result->fontMetrics().horizontalAdvance(value), 360);

    EXPECT_EQ(result->toolTip(), value);
    EXPECT_LT(result->width(), result->fontMetrics().horizontalAdvance(value));
    EXPECT_GE(row->field()->width(), row->field()->minimumSizeHint().width());
    EXPECT_LE(view->minimumSizeHint().width(), 360);
    for (const CalculatorRow* each : view->rows()) {
        const QRect shown(each->mapTo(view.get(), QPoint(0, 0)), each->size());
        EXPECT_LE(shown.right(), view->rect().right()) << each->field()->text().toStdString();
    }
}
