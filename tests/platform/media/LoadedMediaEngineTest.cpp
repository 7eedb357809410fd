/*
 * Runs an image job from start to finish through an engine loaded from a shared library at run
 * time, once with the module present and once with a path that leads nowhere. Both tests hand the
 * engine to a worker and block in reencode(), then look at the files as well as the result.
 */
#include "platform/media/LoadedMediaEngine.h"
#include "platform/media/MediaConverter.h"
#include "platform/media/MediaWorker.h"
#include "support/MediaFixtures.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace MediaConverter;

namespace {

// The answer comes by callback, so this spins the event loop for up to 20 s. After a timeout the
// caller gets a Result with a cancel failure instead of reading an empty optional.
Result reencode(MediaWorker& worker, const QString& source) {
    QObject context;
    std::optional<Result> result;
    reencodeImage(worker, source, QStringLiteral("png"),
                  ImageRequest{QStringLiteral("image/png"), 0.7, 64, true}, &context,
                  [&](const Result& r) { result = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    return result.value_or(Result{{}, Failure::cancel(), false});
}

TEST(MediaModule, IsFoundBesideTheProgramAndConvertsThroughIt) {
    const QString path = engineModulePath(QStringLiteral("quinble-media"));
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    QLibrary module(path);
    EXPECT_NE(module.resolve("quinbleCreateMediaEngine"), nullptr) << module.errorString().toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(MediaFixtures::writeJpeg(dir.filePath(QStringLiteral("photo.jpg")), 120, 80));
    LoadedMediaEngine engine;
    MediaWorker worker(engine);
    const Result result = reencode(worker, dir.filePath(QStringLiteral("photo.jpg")));
    ASSERT_TRUE(result.ok()) << result.failure->message.toStdString();
    // The source is a 120x80 JPEG and the request says 64, so a PNG 64 wide proves a real
    // conversion.
    const auto info = MediaFixtures::inspectImage(result.output);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->loader, QStringLiteral("pngload"));
    EXPECT_EQ(info->width, 64);
}

TEST(MediaModule, WhenMissingEveryJobFailsWithNothingWritten) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    QTemporaryDir dir;
    ASSERT_TRUE(MediaFixtures::writeJpeg(dir.filePath(QStringLiteral("photo.jpg")), 120, 80));
    LoadedMediaEngine engine(QStringLiteral("/nonexistent/libquinble-media.so"));
    MediaWorker worker(engine);
    const Result result = reencode(worker, dir.filePath(QStringLiteral("photo.jpg")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure->error, ConvertError::exportFailed);
    // Hidden files are listed too, so a dot-named temporary left behind would fail this.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("photo.jpg")});
}

} // namespace
