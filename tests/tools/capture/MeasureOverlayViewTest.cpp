/*
 * Checks how the frozen screen overlay turns logical positions into device pixels, first through
 * its static functions and then through mouse and key events on a ruler. The ruler covers an 800 ×
 * 600 picture of scale 2 with a 400 × 300 widget. A finished drag ends in the measured signal with
 * device pixels; a drag that is too small, or Escape, ends in cancelled.
 */
#include "tools/capture/MeasureOverlayView.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(MeasureCrop, SelectionsBecomeDevicePixelsRoundedOutwardInsideThePicture) {
    struct Case {
        const char* name;
        QRectF selection;
        qreal ratio;
        QSize picture;
        QRect crop;
    };
    // The left and top edges round down, the right and bottom edges round up, and the result is
    // clipped to the picture. For the half points at scale 2, x runs from 21 to 23 and y from 0.5
    // to 2.5, which becomes 0 to 3: a crop of 2 × 3 at (21, 0). Beyond the picture, -5 to 15 is
    // cut to 0 to 15.
    const QList<Case> cases = {
        {"scale 1", {10, 20, 30, 40}, 1.0, {1920, 1080}, {10, 20, 30, 40}},
        {"scale 2", {10, 20, 30, 40}, 2.0, {3840, 2160}, {20, 40, 60, 80}},
        {"scale 2, half points", {10.5, 0.25, 1.0, 1.0}, 2.0, {3840, 2160}, {21, 0, 2, 3}},
        {"scale 1.25, whole", {8, 16, 80, 40}, 1.25, {2400, 1350}, {10, 20, 100, 50}},
        // 3 × 1.25 = 3.75 → 3, 13 × 1.25 = 16.25 → 17
        {"scale 1.25, outward", {3, 3, 10, 10}, 1.25, {2400, 1350}, {3, 3, 14, 14}},
        {"scale 1.25, at the far edge", {1900, 1060, 20, 20}, 1.25, {2400, 1350}, {2375, 1325, 25, 25}},
        // A second monitor of scale 2 beside one of 1.25: its own picture, its own origin.
        {"second monitor, scale 2", {0, 0, 100, 50}, 2.0, {2560, 1600}, {0, 0, 200, 100}},
        {"beyond the picture", {-5, -5, 20, 20}, 1.0, {100, 100}, {0, 0, 15, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeasureOverlayView::cropRect(c.selection, c.ratio, c.picture), c.crop);
    }
}

TEST(MeasureCrop, APointSamplesThePixelUnderIt) {
    // A point rounds down, unlike a selection: 10.9 × 1.25 = 13.625 gives column 13. Positions
    // outside are pulled to the nearest pixel, so 200 in a picture 200 wide becomes 199 and -1
    // becomes 0.
    EXPECT_EQ(MeasureOverlayView::devicePixel({10.9, 3.2}, 1.25, {200, 200}), QPoint(13, 4));
    EXPECT_EQ(MeasureOverlayView::devicePixel({100, 100}, 2.0, {200, 200}), QPoint(199, 199));
    EXPECT_EQ(MeasureOverlayView::devicePixel({-1, 0}, 1.0, {200, 200}), QPoint(0, 0));
}

TEST(MeasureSizeText, TruncatesTowardZero) {
    EXPECT_EQ(MeasureOverlayView::sizeText(200.0, 100.0), "200 × 100 px");
    // Rounding to nearest would give 200 here and claim a pixel that was not fully covered.
    EXPECT_EQ(MeasureOverlayView::sizeText(199.9, 100.0), "199 × 100 px");
    EXPECT_EQ(MeasureOverlayView::sizeText(2.0, 2.99), "2 × 2 px");
}

class RulerTest : public ::testing::Test {
protected:
    RulerTest() {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ruler = std::make_unique<MeasureOverlayView>(MeasureOverlayView::Mode::ruler,
                                                     ScreenPicture{nullptr, image, 2.0});
        // The widget counts as shown and takes the events sent to it, but no window appears on the
        // display.
        ruler->setAttribute(Qt::WA_DontShowOnScreen);
        ruler->resize(400, 300);
        ruler->show();
    }
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(ruler.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(ruler.get(), to);
        QTest::mouseRelease(ruler.get(), Qt::LeftButton, {}, to);
    }

    std::unique_ptr<MeasureOverlayView> ruler;
};

TEST_F(RulerTest, ADragReportsDevicePixelsInEitherDirection) {
    QSignalSpy measured(ruler.get(), &MeasureOverlayView::measured);
    QTest::mousePress(ruler.get(), Qt::LeftButton, {}, {10, 10});
    QTest::mouseMove(ruler.get(), {110, 60});
    ASSERT_TRUE(ruler->selection());
    // The selection can be read during the drag, before the release, and is in logical pixels; the
    // report below doubles it.
    EXPECT_EQ(*ruler->selection(), QRectF(10, 10, 100, 50));
    QTest::mouseRelease(ruler.get(), Qt::LeftButton, {}, {110, 60});
    // The way back has negative extents. Its report must be the same positive 200 × 100.
    drag({110, 60}, {10, 10});
    ASSERT_EQ(measured.size(), 2);
    for (const QList<QVariant>& report : measured) {
        EXPECT_DOUBLE_EQ(report[0].toDouble(), 200.0);
        EXPECT_DOUBLE_EQ(report[1].toDouble(), 100.0);
    }
}

TEST_F(RulerTest, UnderTwoDevicePixelsIsCancelled) {
    QSignalSpy measured(ruler.get(), &MeasureOverlayView::measured);
    QSignalSpy cancelled(ruler.get(), &MeasureOverlayView::cancelled);
    // A click has no extent, so it is below the limit and counts as giving up.
    QTest::mouseClick(ruler.get(), Qt::LeftButton, {}, {50, 50});
    EXPECT_EQ(cancelled.size(), 1);
    // The height alone sits on the limit, which shows that exactly 2 device pixels still count.
    drag({50, 50}, {150, 51}); // 1 point at scale 2: 2 device pixels, accepted
    EXPECT_EQ(measured.size(), 1);
}

TEST_F(RulerTest, EscapeIsConsumedAndOtherKeysPassOn) {
    QSignalSpy cancelled(ruler.get(), &MeasureOverlayView::cancelled);
    // Sent as an event object of the test's own, so that its accepted flag can be read afterwards.
    // An ignored key remains available to other handlers.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(ruler.get(), &other);
    EXPECT_FALSE(other.isAccepted());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(ruler.get(), &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(cancelled.size(), 1);
}

} // namespace
