/*
 * Runs PortalDesktopCapture against a mock desktop portal on a private session bus. A test first
 * orders the mock's next answer, then starts a capture or colour pick, and looks at both the
 * result and what became of the file the portal named. The rule behind most of the tests is that a
 * screenshot file is read and removed only if the portal answered with success and the URI names a
 * regular local file. Whatever goes wrong, the caller must still get an answer, an empty one.
 */
#include "platform/screen/PortalDesktopCapture.h"
#include "support/AwaitAnswer.h"
#include "support/MockDesktopPortal.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A pattern with a stripe in each fourth column, so that a blank or shifted picture can't compare
// equal.
QImage stripes() {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 0; x < image.width(); x += 4)
        for (int y = 0; y < image.height(); ++y)
            image.setPixelColor(x, y, QColor(0x12, 0x9A, 0xC3));
    return image;
}

// The real adapter against the mock portal on a private session bus.
class PortalCapture : public ::testing::Test {
protected:
    // The order is fixed: the bus has to run before the mock can join it, and the portal is there
    // before the adapter is made.
    void SetUp() override {
        ASSERT_TRUE(bus.start());
        QString error;
        ASSERT_TRUE(portal.start(MockDesktopPortal::Offers::screenshotsOnly, &error)) << error.toStdString();
        capture = std::make_unique<PortalDesktopCapture>(bus.connection());
    }

    // The outer optional is empty if no answer came at all, the inner one if the answer held no
    // picture. The tests check the two apart.
    std::optional<std::optional<QImage>> captureRegion() {
        return awaitAnswer<std::optional<QImage>>(
            context, [this](QObject* target, auto done) { capture->captureRegion(target, std::move(done)); });
    }

    std::optional<std::optional<QColor>> pickColor() {
        return awaitAnswer<std::optional<QColor>>(
            context, [this](QObject* target, auto done) { capture->pickColor(target, std::move(done)); });
    }

    // A file where the portal would write its screenshot.
    QString writePicture(const QString& name) {
        const QString path = files.filePath(name);
        EXPECT_TRUE(stripes().save(path, "PNG"));
        return path;
    }

    PrivateBus bus{PrivateBus::Role::session};
    MockDesktopPortal portal{bus};
    QTemporaryDir files;
    QObject context;
    // Declared last and so destroyed first, while the portal and the bus are still there.
    std::unique_ptr<PortalDesktopCapture> capture;
};

TEST_F(PortalCapture, AnInteractiveScreenshotIsReadAndItsFileRemoved) {
    EXPECT_TRUE(capture->isAvailable());
    const QString path = writePicture("Screenshot.png");
    // Ordered before the capture starts, because the mock has to know its answer by the time the
    // request arrives.
    portal.order("AnswerScreenshot", {QUrl::fromLocalFile(path).toString(), MockDesktopPortal::success});

    const auto answer = captureRegion();
    ASSERT_TRUE(answer.has_value()) << "the capture answered";
    ASSERT_TRUE(answer->has_value());
    // QImage equality also compares the format, and a picture loaded from PNG may come in another
    // one than it was saved from.
    EXPECT_EQ((*answer)->convertToFormat(QImage::Format_RGB32), stripes());
    EXPECT_FALSE(QFile::exists(path)) << "captures are not kept";

    const QDBusMessage options = portal.order("ScreenshotOptions");
    const QVariantMap asked = qdbus_cast<QVariantMap>(options.arguments().value(0));
    EXPECT_TRUE(asked.value("interactive").toBool()) << "the desktop lets the user pick the region";
}

TEST_F(PortalCapture, ACancelledOrRefusedScreenshotGivesNoPicture) {
    const QString path = writePicture("Screenshot.png");
    // Both rounds name the same existing file, so the second one also relies on the first having
    // left it alone.
    for (uint response : {MockDesktopPortal::cancelled, MockDesktopPortal::otherError}) {
        portal.order("AnswerScreenshot", {QUrl::fromLocalFile(path).toString(), response});
        const auto answer = captureRegion();
        ASSERT_TRUE(answer.has_value()) << response;
        EXPECT_FALSE(answer->has_value()) << response;
        EXPECT_TRUE(QFile::exists(path)) << "a file the portal did not answer stays";
    }
}

TEST_F(PortalCapture, OnlyARegularLocalFileIsReadAndRemoved) {
    const QString target = writePicture("Keep.png");
    // The link leads to a real picture, so an adapter that followed it would return an image and
    // fail the test.
    ASSERT_TRUE(QFile::link(target, files.filePath("link.png")));
    ASSERT_TRUE(QDir(files.path()).mkdir("folder.png"));
    // The same path with a host name in front: the file exists here, but the URI claims that it
    // lies on another machine.
    const QString remote = "file://elsewhere" + target;
    const QString relative = "file:Keep.png";
    const QString web = "https://example.org/Keep.png";
    for (const QString& uri : {QUrl::fromLocalFile(files.filePath("link.png")).toString(),
                               QUrl::fromLocalFile(files.filePath("folder.png")).toString(), remote, relative,
                               web, QUrl::fromLocalFile(files.filePath("missing.png")).toString()}) {
        // The portal reports success for every URI, so a refusal can only come from the adapter's
        // own check.
        portal.order("AnswerScreenshot", {uri, MockDesktopPortal::success});
        const auto answer = captureRegion();
        ASSERT_TRUE(answer.has_value()) << uri.toStdString();
        EXPECT_FALSE(answer->has_value()) << uri.toStdString();
    }
    // A refused answer must leave no trace: the target, the link and the folder are all still
    // there.
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFileInfo(files.filePath("link.png")).isSymbolicLink());
    EXPECT_TRUE(QFileInfo(files.filePath("folder.png")).isDir());

    // A file of the portal's that is no picture gives none, and is removed all the same.
    QFile text(files.filePath("Screenshot.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // This one is a regular local file, so it passes the check on the URI and fails only when it
    // is decoded.
    text.write("not a picture");
    text.close();
    portal.order("AnswerScreenshot", {QUrl::fromLocalFile(text.fileName()).toString(), MockDesktopPortal::success});
    const auto answer = captureRegion();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    EXPECT_FALSE(text.exists());
}

TEST_F(PortalCapture, PickColorGivesTheDesktopsColour) {
    portal.order("AnswerColor", {0.1, 0.5, 1.0, MockDesktopPortal::success});
    const auto picked = pickColor();
    ASSERT_TRUE(picked.has_value());
    ASSERT_TRUE(picked->has_value());
    // QColor keeps 16 bits per channel, a step of about 0.000015, so the values come back close
    // but not exact.
    EXPECT_NEAR((*picked)->redF(), 0.1, 1e-4);
    EXPECT_NEAR((*picked)->greenF(), 0.5, 1e-4);
    EXPECT_NEAR((*picked)->blueF(), 1.0, 1e-4);

    // The cancelled answer carries 0, 0, 0, which is a valid black. The adapter must go by the
    // response and not hand that colour on.
    portal.order("AnswerColor", {0.0, 0.0, 0.0, MockDesktopPortal::cancelled});
    const auto cancelled = pickColor();
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_FALSE(cancelled->has_value());
}

TEST_F(PortalCapture, APortalThatLeavesBeforeAnsweringGivesNone) {
    portal.order("AnswerScreenshot", {QString(), MockDesktopPortal::neverAnswers});
    std::optional<std::optional<QImage>> answer;
    // Called directly and not through captureRegion() of the fixture, which waits for the answer:
    // here the portal has to be stopped while the request is still open.
    capture->captureRegion(&context, [&answer](std::optional<QImage> picture) { answer = picture; });
    // The request is under way once the portal has seen its options.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The options stay empty until the request has arrived. Stopping the portal before
            // that would test a missing portal instead of one that leaves midway.
            return !qdbus_cast<QVariantMap>(portal.order("ScreenshotOptions").arguments().value(0)).isEmpty();
        },
        10000));
    QTest::qWait(50);
    // Shows that the request is still open, so the answer further down is caused by the portal's
    // leaving.
    EXPECT_FALSE(answer.has_value());
    portal.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000))
        << "the capture does not wait forever";
    // The answer comes, but without a picture.
    EXPECT_FALSE(answer->has_value());
}

TEST(PortalCaptureAvailability, ABusWithoutThePortalOffersNone) {
    PrivateBus bus(PrivateBus::Role::session);
    ASSERT_TRUE(bus.start());
    PortalDesktopCapture capture(bus.connection());
    // The bus itself works, so availability must depend on the portal being there and not just on
    // a connection.
    EXPECT_FALSE(capture.isAvailable());
}

} // namespace
