// Compress and Convert on the media module with pictures at the size people have them: long
// animations, phone photos held upright, 16-bit pictures. Slow: a program of its own.
#include "core/UserDefaults.h"
#include "platform/media/LoadedMediaEngine.h"
#include "support/FakeFilePicker.h"
#include "support/MediaFixtures.h"
#include "support/TempLogFolder.h"
#include "tools/media/CompressTool.h"
#include "tools/media/ConvertTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PicturesAtRealSizeTest : public ::testing::Test {
protected:
    PicturesAtRealSizeTest() { QDir().mkpath(logs.folder()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    CompressResult compress(const QString& name) {
        compressor.add({QUrl::fromLocalFile(path(name))});
        compressor.start();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !compressor.isWorking(); }, 600000));
        EXPECT_EQ(compressor.results().size(), 1);
        return compressor.results().value(0);
    }
    ConvertJob convert(const QString& name, const QString& format) {
        converter.setCategory(ConvertTool::Category::image);
        converter.setImageFormat(format);
        const qsizetype expected = converter.jobs().size() + 1;
        converter.convertAll({QUrl::fromLocalFile(path(name))});
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return converter.jobs().size() == expected &&
                       converter.jobs()[0].status != JobStatus::running;
            },
            600000));
        return converter.jobs().value(0);
    }

    TempLogFolder logs;
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeFilePicker picker;
    LoadedMediaEngine engine;
    CompressTool compressor{*defaults, picker, engine};
    ConvertTool converter{picker, engine};
};

// More pixels than libvips keeps in memory (100 MB): it decodes them into a temporary file, from which
// joining the pages again crashed. Every frame is kept, with the defaults and resized, replaced or not,
// and converted to TIFF.
TEST_F(PicturesAtRealSizeTest, ALongAnimationKeepsEveryFrame) {
    const struct {
        const char* name;
        int frames;
        const char* loader;
        // A resized WebP test pattern is not always smaller than its original, which is then kept: it is
        // resized beside it instead.
        bool replaceResized;
    } animations[] = {
        {"long.gif", 1000, "gifload", true},
        {"long.webp", 250, "webpload", false},
    };
    for (const auto& animation : animations) {
        SCOPED_TRACE(animation.name);
        ASSERT_TRUE(MediaFixtures::writeTestPattern(path(animation.name), animation.frames, 480, 360));
        const QByteArray original = MediaFixtures::contents(path(animation.name));
        const struct {
            bool resize;
            bool replace;
            int width;
            int height;
        } runs[] = {{false, false, 480, 360}, {true, animation.replaceResized, 256, 192}};
        compressor.setMaxDimension(256);
        for (const auto& run : runs) {
            compressor.setResizeEnabled(run.resize);
            compressor.setReplaceOriginals(run.replace);
            const CompressResult result = compress(animation.name);
            ASSERT_FALSE(result.failed) << result.reason.toStdString();
            const std::optional<MediaFixtures::PictureHeader> header =
                MediaFixtures::vipsHeader(path(result.name));
            ASSERT_TRUE(header);
            EXPECT_EQ(header->loader, animation.loader);
            EXPECT_EQ(header->pages, animation.frames);
            EXPECT_EQ(header->width, run.width);
            EXPECT_EQ(header->pageHeight, run.height);
            if (!run.replace) {
                EXPECT_EQ(MediaFixtures::contents(path(animation.name)), original);
                QFile::remove(path(result.name));
            }
        }
        const ConvertJob job = convert(animation.name, QStringLiteral("tiff"));
        ASSERT_EQ(job.status, JobStatus::done) << job.detail.toStdString();
        const QString tiff = QString(animation.name).section('.', 0, 0) + QStringLiteral(".tiff");
        const std::optional<MediaFixtures::PictureHeader> header = MediaFixtures::vipsHeader(path(tiff));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->pages, animation.frames);
        EXPECT_EQ(header->pageHeight, animation.replaceResized ? 192 : 360);
        QStringList both{animation.name, tiff};
        both.sort();
        EXPECT_EQ(entries(), both);
        QFile::remove(path(animation.name));
        QFile::remove(path(tiff));
    }
}

// Many pages stored sideways: each is turned on its own, and the strip is joined from the turned pages.
TEST_F(PicturesAtRealSizeTest, ManyTurnedPagesAreEachTurnedUpright) {
    ASSERT_TRUE(MediaFixtures::writeAnimation(path("scan.tif"), 200, 480, 360, 0, -1, 6));
    compressor.setMaxDimension(240);
    for (bool resize : {false, true}) {
        SCOPED_TRACE(resize ? "resized" : "full size");
        compressor.setResizeEnabled(resize);
        const CompressResult result = compress("scan.tif");
        ASSERT_FALSE(result.failed) << result.reason.toStdString();
        const std::optional<MediaFixtures::PictureHeader> header =
            MediaFixtures::vipsHeader(path(result.name));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->pages, 200);
        EXPECT_EQ(header->width, resize ? 180 : 360);
        EXPECT_EQ(header->pageHeight, resize ? 240 : 480);
        QFile::remove(path(result.name));
    }
}

// A phone photo held upright is stored sideways with orientation 6; downsized, it is turned upright,
// also when the whole photo cannot be held in memory as it is decoded.
TEST_F(PicturesAtRealSizeTest, PortraitPhonePhotosDownsizeUpright) {
    const struct {
        const char* name;
        int width; // as stored
        int height;
    } photos[] = {{"phone12.jpg", 4000, 3000}, {"phone48.jpg", 8000, 6000}};
    compressor.setResizeEnabled(true);
    compressor.setReplaceOriginals(true);
    for (const auto& photo : photos) {
        for (int maxDimension : {2048, 512}) {
            for (bool strip : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1 at %2%3")
                                 .arg(photo.name)
                                 .arg(maxDimension)
                                 .arg(strip ? " stripped" : "")
                                 .toStdString());
                // Each run replaces the photo: it starts again from one as the phone wrote it.
                ASSERT_TRUE(MediaFixtures::writeJpeg(path(photo.name), photo.width, photo.height, 6));
                compressor.setMaxDimension(maxDimension);
                compressor.setStripMetadata(strip);
                const CompressResult result = compress(photo.name);
                ASSERT_FALSE(result.failed) << result.reason.toStdString();
                EXPECT_EQ(result.name, photo.name);
                EXPECT_EQ(entries(), QStringList{photo.name});
                const std::optional<MediaFixtures::ImageInfo> info =
                    MediaFixtures::inspectImage(path(photo.name));
                ASSERT_TRUE(info);
                EXPECT_EQ(info->height, maxDimension);
                EXPECT_EQ(info->width, maxDimension * 3 / 4);
                EXPECT_EQ(info->orientation, strip ? 0 : 1);
                // Upright, the stored left edge (no red) is the top, the stored bottom (green) the left.
                const auto topLeft = MediaFixtures::pixelAt(path(photo.name), 4, 4);
                EXPECT_LT(topLeft[0], 60);
                EXPECT_GT(topLeft[1], 190);
            }
        }
        QFile::remove(path(photo.name));
    }
}

// A 16-bit picture with a colour profile stays 16-bit, stripped (to sRGB) or resized, compressed or
// converted.
TEST_F(PicturesAtRealSizeTest, SixteenBitPicturesStaySixteenBit) {
    compressor.setMaxDimension(512);
    for (const char* name : {"deep.png", "deep.tif"}) {
        ASSERT_TRUE(MediaFixtures::writeDeepPicture(path(name), 1200, 900));
        ASSERT_EQ(MediaFixtures::vipsHeader(path(name))->format, "ushort");
        for (bool resize : {false, true}) {
            for (bool strip : {true, false}) {
                SCOPED_TRACE(std::string(name) + (resize ? " resized" : "") + (strip ? " stripped" : ""));
                compressor.setResizeEnabled(resize);
                compressor.setStripMetadata(strip);
                const CompressResult result = compress(name);
                ASSERT_FALSE(result.failed) << result.reason.toStdString();
                const std::optional<MediaFixtures::PictureHeader> header =
                    MediaFixtures::vipsHeader(path(result.name));
                ASSERT_TRUE(header);
                EXPECT_EQ(header->format, "ushort");
                EXPECT_EQ(header->width, resize ? 512 : 1200);
                EXPECT_EQ(header->icc, !strip);
                QFile::remove(path(result.name));
            }
        }
    }
    const ConvertJob job = convert("deep.png", QStringLiteral("tiff"));
    ASSERT_EQ(job.status, JobStatus::done) << job.detail.toStdString();
    EXPECT_EQ(MediaFixtures::vipsHeader(path("deep.tiff"))->format, "ushort");
}

} // namespace
