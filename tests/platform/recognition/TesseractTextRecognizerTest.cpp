/*
 * Checks the steps around text recognition one by one and then the engine as a whole. Pictures are
 * enlarged, framed and turned to grey by prepare, and keepsLine decides which recognised lines
 * count. The last tests run recognizeNow on real pictures, to see when the engine is made and that
 * it prints nothing.
 */
#include "platform/recognition/engine/TesseractTextRecognizer.h"

#include "core/FileLog.h"
#include "support/TextPicture.h"

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

// The factor is the smallest whole one that brings the short side to 600, at most 4, and enlarged
// pictures get a margin of 16 on each side. So 400×300 is doubled to 800×600 and framed to
// 832×632. 64×22 would need ×28, and stops at ×4 with 256×88, framed to 288×120.
TEST(TesseractPreparation, SmallPicturesAreUpscaledByTheSmallestWholeFactorAndFramed) {
    struct Case {
        QSize in;
        QSize out;
    };
    const QList<Case> cases = {
        {{800, 600}, {800, 600}}, // short side reaches 600: untouched
        {{1920, 1080}, {1920, 1080}},
        {{400, 300}, {800 + 32, 600 + 32}},  // ×2 reaches 600
        {{900, 301}, {1800 + 32, 602 + 32}}, // ×2 reaches it; ×1 did not
        {{64, 22}, {256 + 32, 88 + 32}},     // ×4 at most, even short of 600
        {{599, 700}, {1198 + 32, 1400 + 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.in.width()).arg(c.in.height()).toStdString());
        QImage picture(c.in, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        const QImage prepared = TesseractTextRecognizer::prepare(picture);
        EXPECT_EQ(prepared.size(), c.out);
        // Holds for the untouched sizes too: they keep their size but still become grey.
        EXPECT_EQ(prepared.format(), QImage::Format_Grayscale8);
    }
}

// 100×40 becomes 400×160 and, with the margin, 432×192. Only the top left pixel is white, so a
// white bottom right corner shows that the colour was taken from there for the whole frame, while
// the centre stays black.
TEST(TesseractPreparation, TheMarginTakesTheCornerColour) {
    QImage picture(100, 40, QImage::Format_RGB32);
    picture.fill(Qt::black);
    picture.setPixelColor(0, 0, Qt::white);
    const QImage prepared = TesseractTextRecognizer::prepare(picture);
    EXPECT_EQ(qGray(prepared.pixel(0, 0)), 255);
    EXPECT_EQ(qGray(prepared.pixel(prepared.width() - 1, prepared.height() - 1)), 255);
    EXPECT_EQ(qGray(prepared.pixel(prepared.width() / 2, prepared.height() / 2)), 0);
}

TEST(TesseractLineFilter, LowConfidenceAndSymbolOnlyLinesAreDropped) {
    // The limit is inclusive: 50.0 is kept and 49.9 is not. A line also needs at least one letter
    // or digit, so high confidence doesn't save a line of bare symbols.
    const QList<std::tuple<QString, float, bool>> cases = {
        {"Invoice 42", 91.0F, true},  {"7", 50.0F, true},         {"Zürich", 80.0F, true},
        {"Invoice 42", 49.9F, false}, {"|| ,- ~~", 95.0F, false}, {"", 99.0F, false},
    };
    for (const auto& [line, confidence, kept] : cases) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(TesseractTextRecognizer::keepsLine(line, confidence), kept);
    }
}

TEST(TesseractEngine, IsMadeOnTheFirstPictureOnly) {
    TesseractTextRecognizer recognizer(&appLog);
    EXPECT_FALSE(recognizer.hasEngine());
    QImage blank(40, 20, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(recognizer.recognizeNow(blank).isEmpty());
    EXPECT_TRUE(recognizer.hasEngine());
}

// What the process wrote to its standard error while `work` ran.
QByteArray standardErrorOf(const std::function<void()>& work) {
    QTemporaryFile file;
    if (!file.open())
        return "could not capture";
    // Output buffered earlier must go to the old target first, or it would be counted as written
    // by work.
    std::fflush(stderr);
    // The redirection is done on the descriptor, because native libraries write to standard error
    // without passing through Qt. The duplicate keeps the old target so that it can be put back.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    work();
    // Flushed before the descriptor is restored, so that the last output of work still lands in
    // the file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Opened a second time by name to read from the start, as the first handle's position has
    // moved with the writes. The error texts are not empty, so a failed capture can't pass for
    // silence.
    QFile written(file.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray("could not read back");
}

TEST(TesseractEngine, ReadsTextWithoutWritingToTheTerminal) {
    QStringList lines;
    const QByteArray printed = standardErrorOf([&] {
        // Made inside the captured work, so messages from setting up and tearing down the engine
        // are caught too.
        TesseractTextRecognizer recognizer(&appLog);
        lines = recognizer.recognizeNow(textPicture({420, 90}, QStringLiteral("Invoice 4711")));
    });
    EXPECT_EQ(lines, QStringList{"Invoice 4711"});
    EXPECT_EQ(printed.toStdString(), "");
}

} // namespace
