/*
 * Runs recognition on pictures painted in memory and checks whether text, a code's payload or
 * nothing comes back. Text is drawn with QPainter and codes are encoded with ZXing. The read
 * helper passes a picture to a recognition object built on the shared text engine and the
 * fixture's code reader, then spins the event loop until the callback has run. Together the cases
 * set the order of preference: text wins over a code, and a code counts when there is no text and
 * codes are switched on.
 */
#include "tools/capture/CaptureRecognition.h"

#include "platform/recognition/LoadedCodeReader.h"
#include "platform/recognition/LoadedTextRecognizer.h"
#include "support/TempLogFolder.h"

#include <QFont>
#include <QPainter>
#include <QTest>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

namespace {

QFont dejaVu(int pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the glyphs equally large whatever the resolution of the screen.
    font.setPixelSize(pixelSize);
    return font;
}

QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before anything is drawn on it.
    image.fill(Qt::white);
    return image;
}

// Lines of screen-size text, black on white, one under the other.
QImage textPicture(const QStringList& lines, int pixelSize = 22, int width = 520) {
    // Each line takes twice the font size. Three lines at 22 pixels make a picture 162 high, with
    // baselines at 42, 86 and 130.
    QImage image = canvas(width, 30 + int(lines.size()) * pixelSize * 2);
    QPainter painter(&image);
    painter.setFont(dejaVu(pixelSize));
    painter.setPen(Qt::black);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(20, 20 + pixelSize + int(i) * pixelSize * 2, lines[i]);
    return image;
}

void drawCode(QImage& image, ZXing::BarcodeFormat format, const std::string& payload, QRect where) {
    // The encoder adds no margin of its own, so the caller must leave white around the rectangle,
    // as readers need a quiet zone. The matrix is asked for at the size of the rectangle, and each
    // set cell becomes one pixel.
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(format).setMargin(0).encode(payload, where.width(), where.height());
    // The painter ends with this function, which lets the caller open its own painter on the same
    // image afterwards.
    QPainter painter(&image);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            if (matrix.get(x, y))
                painter.fillRect(where.x() + x, where.y() + y, 1, 1, Qt::black);
        }
    }
}

QImage qrPicture(const std::string& payload) {
    QImage image = canvas(260, 260);
    drawCode(image, ZXing::BarcodeFormat::QRCode, payload, QRect(30, 30, 200, 200));
    return image;
}

// One engine for every case, as the tool keeps it, loaded from the capture module as the application does.
class CaptureRecognitionTest : public ::testing::Test {
protected:
    // Loaded once before the first case and deleted after the last, so all cases use the same
    // engine.
    static void SetUpTestSuite() { engine = new LoadedTextRecognizer; }
    static void TearDownTestSuite() { delete engine; }

    std::optional<CaptureResult> read(const QImage& picture, bool keepLineBreaks = true, bool codes = true) {
        CaptureRecognition recognition(*engine, codeReader);
        QObject context;
        // Kept apart from the result, because an empty result is a valid answer and must not look
        // like one still to come.
        bool done = false;
        std::optional<CaptureResult> result;
        recognition.run(picture, keepLineBreaks, codes, &context, [&](std::optional<CaptureResult> found) {
            result = found;
            done = true;
        });
        // The callback writes to local variables, so the function waits for it before returning.
        // After 60 seconds without an answer the test fails and the result is empty.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
        return result;
    }

    static inline LoadedTextRecognizer* engine = nullptr;
    TempLogFolder logs;
    LoadedCodeReader codeReader;
};

TEST_F(CaptureRecognitionTest, LinesAreJoinedByFeedOrSpaceWithoutATrailingFeed) {
    const QImage picture = textPicture({"Quarterly report", "Revenue grew steadily", "Costs were flat"});
    const std::optional<CaptureResult> kept = read(picture, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text, "Quarterly report\nRevenue grew steadily\nCosts were flat");
    EXPECT_FALSE(kept->fromCode);
    const std::optional<CaptureResult> joined = read(picture, false);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->text, "Quarterly report Revenue grew steadily Costs were flat");
}

TEST_F(CaptureRecognitionTest, AQrCodeAloneGivesItsPayloadOnlyWhenCodesAreOn) {
    const QImage picture = qrPicture("https://quinble.example/invite?code=42");
    const std::optional<CaptureResult> withCodes = read(picture, true, true);
    ASSERT_TRUE(withCodes);
    EXPECT_EQ(withCodes->text, "https://quinble.example/invite?code=42");
    EXPECT_TRUE(withCodes->fromCode);
    // The same picture was read just before, so the empty answer comes from the switch and not
    // from a code that cannot be read.
    EXPECT_FALSE(read(picture, true, false));
}

TEST_F(CaptureRecognitionTest, TextBesideACodeWins) {
    QImage picture = canvas(760, 260);
    drawCode(picture, ZXing::BarcodeFormat::QRCode, "payload beside text", QRect(20, 30, 200, 200));
    QPainter painter(&picture);
    painter.setFont(dejaVu(24));
    painter.setPen(Qt::black);
    painter.drawText(260, 120, "Scan to join the meeting");
    // Closes the painter before the picture is read; otherwise it would stay open on the image
    // until the end of the test.
    painter.end();
    const std::optional<CaptureResult> result = read(picture);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Scan to join the meeting");
    EXPECT_FALSE(result->fromCode);
}

TEST_F(CaptureRecognitionTest, ABarCodeIsRead) {
    QImage picture = canvas(460, 160);
    // The 400 by 100 code sits in a 460 by 160 picture, which leaves 30 white pixels on each side.
    drawCode(picture, ZXing::BarcodeFormat::Code128, "QNB-2026-0042", QRect(30, 30, 400, 100));
    const std::optional<CaptureResult> result = read(picture);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "QNB-2026-0042");
    EXPECT_TRUE(result->fromCode);
}

TEST_F(CaptureRecognitionTest, ABlankRegionGivesNothing) {
    EXPECT_FALSE(read(canvas(300, 120)));
}

TEST_F(CaptureRecognitionTest, OneSmallWordIsRead) {
    // The picture is hardly larger than the word, so the text has very little white around it and
    // is much smaller than in the other cases.
    QImage picture = canvas(64, 22);
    QPainter painter(&picture);
    painter.setFont(dejaVu(13));
    painter.setPen(Qt::black);
    painter.drawText(4, 16, "Save");
    painter.end();
    const std::optional<CaptureResult> result = read(picture);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Save");
}

} // namespace
