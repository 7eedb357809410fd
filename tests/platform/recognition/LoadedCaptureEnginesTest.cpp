/*
 * Checks the two adapters that load the capture engines from a separate library at run time. The
 * first test looks at the built module itself, the others give the adapters a path that doesn't
 * exist. Text recognition answers through a callback tied to a context object, while code reading
 * returns its result directly.
 */
#include "platform/recognition/LoadedCodeReader.h"
#include "platform/recognition/LoadedTextRecognizer.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QImage whitePicture() {
    QImage picture(120, 60, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

TEST(CaptureModule, IsFoundBesideTheProgramInTheBuildTreeAndHoldsBothFactories) {
    const QString path = engineModulePath(QStringLiteral("quinble-capture"));
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    QLibrary module(path);
    // QLibrary loads the module on the first resolve and looks symbols up by plain name, so both
    // factories have to be exported with C linkage.
    EXPECT_NE(module.resolve("quinbleCreateTextRecognizer"), nullptr) << module.errorString().toStdString();
    EXPECT_NE(module.resolve("quinbleCreateCodeReader"), nullptr);
}

// A missing module is no text and no code, said in the log, never a crash or a lost answer.
TEST(CaptureModule, WhenMissingEveryPictureReadsAsNothing) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-folder/libquinble-capture.so"));
    LoadedTextRecognizer recognizer(missing);
    LoadedCodeReader codes(missing);

    // The second round meets a load that has already failed, and must be answered just like the
    // first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QObject context;
        std::optional<QStringList> lines;
        recognizer.recognize(whitePicture(), &context, [&](QStringList found) { lines = found; });
        // The callback must come later through the event loop, even though the failure could be
        // known at once. Callers can then rely on one order of events.
        EXPECT_FALSE(lines) << "answered before returning";
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines.has_value(); }, 5000));
        EXPECT_TRUE(lines->isEmpty());
        EXPECT_FALSE(codes.read(whitePicture()));
    }
    EXPECT_TRUE(TempLogFolder::loggedText().contains(QStringLiteral("Engine module unavailable")))
        << TempLogFolder::loggedText().toStdString();
}

TEST(CaptureModule, WhenMissingNoAnswerReachesAContextThatIsGone) {
    LoadedTextRecognizer recognizer(QStringLiteral("/nonexistent/libquinble-capture.so"));
    bool answered = false;
    {
        // The context dies before the event loop has run, so an answer already queued for it has
        // to be dropped.
        QObject context;
        recognizer.recognize(whitePicture(), &context, [&](const QStringList&) { answered = true; });
    }
    // Runs the event loop for a while, since a wrongly kept answer would be delivered only then.
    QTest::qWait(50);
    EXPECT_FALSE(answered);
}

} // namespace
