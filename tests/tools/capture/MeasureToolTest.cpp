/*
 * Checks the measuring tool: how it words colours and sizes, what it records, and how its overlay
 * hands results back. A record is copied to the clipboard as text and put at the front of a list
 * of at most eight. The overlay's callbacks are separate from the recording: these tests show or
 * pick with callbacks of their own, and feed the records in directly.
 */
#include "tools/capture/MeasureTool.h"

#include "app/AppState.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/capture/MeasureOverlayController.h"
#include "tools/capture/MeasureOverlayView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(MeasureColorText, RoundsHalvesUpAndClampsOutOfGamutComponents) {
    struct Case {
        double r, g, b;
        const char* hex;
        const char* rgb;
    };
    const QList<Case> cases = {
        {1.0, 0.5, 0.0, "#FF8000", "rgb(255, 128, 0)"},
        {26 / 255.0, 43 / 255.0, 60 / 255.0, "#1A2B3C", "rgb(26, 43, 60)"},
        {1.07, -0.02, 0.5, "#FF0080", "rgb(255, 0, 128)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(MeasureTool::colorText(c.r, c.g, c.b, true), c.hex);
        EXPECT_EQ(MeasureTool::colorText(c.r, c.g, c.b, false), c.rgb);
    }
}

// The AppState is built from the ports as a member, so it exists before a test body runs. Changes
// to the ports made in a test reach it only as it uses them.
class MeasureToolTest : public ::testing::Test {
protected:
    MeasureTool& tool() { return app.measure(); }
    QString clipboard() { return QGuiApplication::clipboard()->text(); }

    TempLogFolder logs;
    TestPorts ports;
    AppState app{ports.ports()};
};

TEST_F(MeasureToolTest, RecordsAreCopiedNewestFirstAndCappedAtEight) {
    tool().recordSelection(199.9, 100.0);
    EXPECT_EQ(clipboard(), "199 × 100 px");
    ASSERT_EQ(tool().recents().size(), 1);
    EXPECT_EQ(tool().recents()[0].kind, "Selection");
    EXPECT_EQ(tool().recents()[0].symbol, "ruler");
    EXPECT_FALSE(tool().recents()[0].color);
    // These eight come on top of the first record, so the 199 × 100 one drops out and "10 × 5 px"
    // is the oldest left.
    for (int i = 1; i <= 8; ++i)
        tool().recordSelection(i * 10, 5);
    EXPECT_EQ(tool().recents().size(), 8);
    EXPECT_EQ(tool().recents().first().value, "80 × 5 px");
    EXPECT_EQ(tool().recents().last().value, "10 × 5 px");
    tool().clearRecents();
    EXPECT_TRUE(tool().recents().isEmpty());
}

TEST_F(MeasureToolTest, TheColourFormatFollowsTheSettingForLaterColoursOnly) {
    EXPECT_TRUE(tool().colorAsHex());
    tool().recordColor(QColor::fromRgbF(1.0F, 0.5F, 0.0F));
    EXPECT_EQ(clipboard(), "#FF8000");
    tool().setColorAsHex(false);
    EXPECT_EQ(ports.defaults->value("measure.hex"), UserDefaults::Value(false));
    tool().recordColor(QColor(26, 43, 60));
    EXPECT_EQ(clipboard(), "rgb(26, 43, 60)");
    // The text is fixed when the colour is recorded. Changing the format does not rewrite the
    // older entry, now second in the list.
    EXPECT_EQ(tool().recents()[1].value, "#FF8000");
    EXPECT_EQ(tool().recents()[0].kind, "Color");
    EXPECT_EQ(tool().recents()[0].color, QColor(26, 43, 60));

    // No colour is what a cancelled pick delivers. It must leave both the list and the clipboard
    // alone.
    tool().recordColor(std::nullopt);
    EXPECT_EQ(tool().recents().size(), 2);
    EXPECT_EQ(clipboard(), "rgb(26, 43, 60)");
}

TEST_F(MeasureToolTest, TheOverlayIsMadeOnFirstUseAndOneShowingReplacesAnother) {
    // Asked before overlay() is called, since that call creates the controller; later calls return
    // the same object.
    EXPECT_FALSE(tool().hasOverlay());
    MeasureOverlayController& overlay = tool().overlay();
    EXPECT_EQ(&overlay, &tool().overlay());
    overlay.show([](double, double) {});
    overlay.show([](double, double) {});
    // Events left over from the first showing are handled before the count, which still has to be
    // one.
    QCoreApplication::processEvents();
    ASSERT_EQ(overlay.windows().size(), 1);
    EXPECT_EQ(overlay.windows()[0]->mode(), MeasureOverlayView::Mode::ruler);
    QTest::keyClick(overlay.windows()[0], Qt::Key_Escape);
    EXPECT_TRUE(overlay.windows().isEmpty());
}

TEST_F(MeasureToolTest, ThePickerSamplesTheFrozenPixelOrGivesNothing) {
    QList<ScreenPicture> pictures = FakeScreenGrabber::primaryPicture(QColor(0x12, 0x34, 0x56));
    ports.screenGrabber.pictures = pictures;
    // Two layers: the outer one is set once the callback has run, the inner one only if there is a
    // colour. A cancelled pick must still call back, and only this form can tell it from a
    // callback that did not come.
    std::optional<std::optional<QColor>> got;
    tool().overlay().pickColor([&](std::optional<QColor> c) { got = c; });
    ASSERT_EQ(tool().overlay().windows().size(), 1);
    QTest::mouseClick(tool().overlay().windows()[0], Qt::LeftButton, {}, {5, 5});
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, QColor(0x12, 0x34, 0x56));

    for (const bool escape : {true, false}) {
        // Cleared so that the answer of the previous pick cannot pass for this one. Escape and the
        // right button have to give the same empty answer.
        got.reset();
        tool().overlay().pickColor([&](std::optional<QColor> c) { got = c; });
        MeasureOverlayView* view = tool().overlay().windows().value(0);
        ASSERT_NE(view, nullptr);
        if (escape)
            QTest::keyClick(view, Qt::Key_Escape);
        else
            QTest::mouseClick(view, Qt::RightButton, {}, {5, 5});
        ASSERT_TRUE(got);
        EXPECT_FALSE(*got);
    }
}

TEST_F(MeasureToolTest, WithoutScreenAccessTheRulerShowsNothingAndThePickerGivesNoColour) {
    ports.screenAccess.granted = false;
    // The ruler's callback must stay silent without access, while the picker below has to answer
    // at once with no colour, so that its caller is not left waiting. Neither may try to grab the
    // screen.
    tool().overlay().show([](double, double) { ADD_FAILURE(); });
    EXPECT_TRUE(tool().overlay().windows().isEmpty());
    std::optional<std::optional<QColor>> got;
    tool().overlay().pickColor([&](std::optional<QColor> c) { got = c; });
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    EXPECT_EQ(ports.screenGrabber.grabs, 0);
}

} // namespace
