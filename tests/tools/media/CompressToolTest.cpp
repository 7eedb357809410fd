#include "tools/media/CompressTool.h"

#include "core/UserDefaults.h"
#include "support/FakeFilePicker.h"
#include "support/FakeMediaEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The tool over the fake engine, with files of chosen sizes in a temporary folder.
class CompressToolTest : public ::testing::Test {
protected:
    CompressTool& tool() {
        if (!m_tool)
            m_tool = std::make_unique<CompressTool>(*defaults, picker, engine);
        return *m_tool;
    }
    void dropTool() { m_tool.reset(); }
    QUrl file(const QString& name, qint64 bytes = 100) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(bytes, 'x'));
        return QUrl::fromLocalFile(out.fileName());
    }
    bool runToEnd() {
        tool().start();
        return QTest::qWaitFor([this] { return !tool().isWorking(); }, 20000);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeFilePicker picker;
    FakeMediaEngine engine;

private:
    std::unique_ptr<CompressTool> m_tool;
};

TEST(CompressResultTest, SavedPercentIsTheNearestWholeNumberOfWhatShrank) {
    const struct {
        qint64 before;
        qint64 after;
        int percent;
    } cases[] = {
        {1000, 290, 71}, {1000, 995, 1}, // a half rounds away from zero
        {1000, 996, 0},  {1000, 1000, 0}, {1000, 1200, 0}, {0, 0, 0}, {1000, 0, 0}, {-5, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ((CompressResult{QUuid::createUuid(), "a", c.before, c.after, false}.savedPercent()),
                  c.percent)
            << c.before << " → " << c.after;
}

TEST(PickedFileTest, VideoAndAudioTypesAreVideos) {
    const struct {
        const char* name;
        bool video;
    } cases[] = {{"clip.mov", true},   {"clip.MP4", true},  {"song.m4a", true},   {"take.wav", true},
                 {"photo.jpg", false}, {"shot.png", false}, {"notes.txt", false}, {"noextension", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isVideoFile(QUrl::fromLocalFile(QString("/tmp/") + c.name)), c.video) << c.name;
}

TEST_F(CompressToolTest, OptionsAreReadFromTheSettingsWithTheirDefaults) {
    EXPECT_EQ(tool().quality(), 0.7);
    EXPECT_FALSE(tool().resizeEnabled());
    EXPECT_EQ(tool().maxDimension(), 2048);
    EXPECT_TRUE(tool().stripMetadata());
    EXPECT_FALSE(tool().replaceOriginals());
    EXPECT_EQ(tool().videoQuality(), MediaConverter::VideoQuality::high);
    dropTool();

    defaults->setDouble("comp.quality", 0.35);
    defaults->setBool("comp.resize", true);
    defaults->setInteger("comp.maxDim", 1024);
    defaults->setBool("comp.strip", false);
    defaults->setBool("comp.replace", true);
    defaults->setString("comp.vq", "Small");
    EXPECT_EQ(tool().quality(), 0.35);
    EXPECT_TRUE(tool().resizeEnabled());
    EXPECT_EQ(tool().maxDimension(), 1024);
    EXPECT_FALSE(tool().stripMetadata());
    EXPECT_TRUE(tool().replaceOriginals());
    EXPECT_EQ(tool().videoQuality(), MediaConverter::VideoQuality::small);
}

TEST_F(CompressToolTest, UnusableStoredValuesReadAsDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double stored : {nan, inf, -inf}) {
        defaults->setDouble("comp.quality", stored);
        defaults->setDouble("comp.maxDim", stored);
        EXPECT_EQ(tool().quality(), 0.7) << stored;
        EXPECT_EQ(tool().maxDimension(), 2048) << stored;
        dropTool();
    }
    const std::optional<UserDefaults::Value> qualities[] = {std::nullopt, QString("high"), QString("Best"),
                                                            qint64(2), QString()};
    for (const auto& stored : qualities) {
        if (stored)
            defaults->setValue("comp.vq", *stored);
        else
            defaults->remove("comp.vq");
        EXPECT_EQ(tool().videoQuality(), MediaConverter::VideoQuality::high);
        dropTool();
    }
}

TEST_F(CompressToolTest, EveryAssignmentIsStoredButOnlyChangesAreAnnounced) {
    QSignalSpy changed(&tool(), &QuinbleTool::changed);
    tool().setQuality(0.7);
    tool().setResizeEnabled(false);
    tool().setMaxDimension(2048);
    tool().setStripMetadata(true);
    tool().setReplaceOriginals(false);
    tool().setVideoQuality(MediaConverter::VideoQuality::high);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(defaults->value("comp.quality"), UserDefaults::Value(0.7));
    EXPECT_EQ(defaults->value("comp.resize"), UserDefaults::Value(false));
    EXPECT_EQ(defaults->value("comp.maxDim"), UserDefaults::Value(2048.0));
    EXPECT_EQ(defaults->value("comp.strip"), UserDefaults::Value(true));
    EXPECT_EQ(defaults->value("comp.replace"), UserDefaults::Value(false));
    EXPECT_EQ(defaults->value("comp.vq"), UserDefaults::Value(QString("High")));
    tool().setVideoQuality(MediaConverter::VideoQuality::lossless);
    tool().setQuality(0.25);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(defaults->value("comp.vq"), UserDefaults::Value(QString("Lossless")));
    EXPECT_EQ(defaults->value("comp.quality"), UserDefaults::Value(0.25));
}

TEST_F(CompressToolTest, AddSkipsQueuedFilesAndAlwaysClearsTheResults) {
    const QUrl a = file("a.jpg");
    const QUrl b = file("b.jpg");
    tool().add({a, b, a});
    ASSERT_EQ(tool().picked().size(), 2);
    EXPECT_EQ(tool().picked()[0].url, a);
    EXPECT_EQ(tool().picked()[1].url, b);
    EXPECT_NE(tool().picked()[0].id, tool().picked()[1].id);
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(tool().picked().isEmpty());
    EXPECT_EQ(tool().results().size(), 2);

    tool().add({a});
    tool().add({a});
    EXPECT_EQ(tool().picked().size(), 1);
    EXPECT_TRUE(tool().results().isEmpty());
    tool().remove(tool().picked()[0].id);
    EXPECT_TRUE(tool().picked().isEmpty());
}

TEST_F(CompressToolTest, TheSummaryCountsWhatShrankAndLeavesOutFailures) {
    // Every output is 150 bytes: 50 %, 25 %, 0 % (equal), a file that grew, and one that fails.
    engine.setOutputBytes(QByteArray(150, 'y'));
    engine.failFor("bad.jpg", MediaConverter::Failure::of(MediaConverter::ConvertError::unreadable));
    tool().add({file("half.jpg", 300), file("quarter.jpg", 200), file("same.jpg", 150), file("grew.jpg", 100),
                file("bad.jpg", 80)});
    ASSERT_TRUE(runToEnd());
    const QList<CompressResult>& results = tool().results();
    ASSERT_EQ(results.size(), 5);
    const struct {
        const char* name;
        qint64 after;
        int percent;
    } expected[] = {{"half-1.jpg", 150, 50},
                    {"quarter-1.jpg", 150, 25},
                    {"same-1.jpg", 150, 0},
                    {"grew-1.jpg", 150, 0},
                    {"bad.jpg", 0, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(results[i].name, expected[i].name);
        EXPECT_EQ(results[i].after, expected[i].after) << expected[i].name;
        EXPECT_EQ(results[i].savedPercent(), expected[i].percent) << expected[i].name;
    }
    EXPECT_TRUE(results[4].failed);
    EXPECT_EQ(results[4].before, 80);
    EXPECT_EQ(tool().totalSavedBytes(), 150 + 50);
    EXPECT_EQ(tool().averageSavedPercent(), 37);
    EXPECT_EQ(tool().successfulCount(), 4);
    EXPECT_EQ(tool().overallProgress(), 1.0);
    EXPECT_TRUE(tool().currentName().isEmpty());
}

TEST_F(CompressToolTest, AFileQueuedDuringARunStaysQueued) {
    const QUrl a = file("a.jpg");
    const QUrl b = file("b.jpg");
    const QUrl late = file("late.jpg");
    tool().add({a, b});
    engine.hold();
    tool().start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !engine.calls().isEmpty(); }, 20000));
    EXPECT_TRUE(tool().isWorking());
    EXPECT_EQ(tool().currentName(), "a.jpg");
    tool().start(); // a run is on: nothing
    tool().add({late});
    tool().remove(tool().picked()[1].id); // b leaves the queue, not the run
    engine.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tool().isWorking(); }, 20000));
    ASSERT_EQ(tool().picked().size(), 1);
    EXPECT_EQ(tool().picked()[0].url, late);
    EXPECT_EQ(engine.calls().size(), 2);
    EXPECT_EQ(tool().results().size(), 2);
}

TEST_F(CompressToolTest, EachFileTakesTheOptionsOfItsTurn) {
    // Options changed while the first file is held apply to the files after it.
    const auto runChanging = [this](const QList<QUrl>& files, const std::function<void()>& change) {
        const qsizetype first = engine.calls().size() + 1;
        tool().add(files);
        engine.hold();
        tool().start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return engine.calls().size() == first; }, 20000));
        change();
        engine.release();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tool().isWorking(); }, 20000));
    };
    runChanging({file("a.jpg"), file("b.PNG"), file("noext")}, [this] {
        tool().setQuality(0.3);
        tool().setResizeEnabled(true);
        tool().setMaxDimension(1024.9);
        tool().setStripMetadata(false);
    });
    QStringList names;
    for (const CompressResult& result : tool().results())
        names.append(result.name);
    runChanging({file("c.mov"), file("d.mov"), file("e.m4a")},
                [this] { tool().setVideoQuality(MediaConverter::VideoQuality::lossless); });
    for (const CompressResult& result : tool().results())
        names.append(result.name);

    const QList<FakeMediaEngine::Call> calls = engine.calls();
    ASSERT_EQ(calls.size(), 6);
    EXPECT_EQ(calls[0].kind, FakeMediaEngine::Kind::image);
    EXPECT_EQ(calls[0].image.type, "image/jpeg");
    EXPECT_EQ(calls[0].image.quality, 0.7);
    EXPECT_EQ(calls[0].image.maxPixelSize, 0);
    EXPECT_TRUE(calls[0].image.strip);
    EXPECT_EQ(calls[1].image.type, "image/png");
    EXPECT_EQ(calls[1].image.quality, 0.3);
    EXPECT_EQ(calls[1].image.maxPixelSize, 1024);
    EXPECT_FALSE(calls[1].image.strip);
    EXPECT_EQ(calls[2].image.type, "image/png"); // no type: PNG
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(calls[i].kind, FakeMediaEngine::Kind::video) << i; // audio counts as video
    EXPECT_EQ(calls[3].presets, MediaConverter::presets(MediaConverter::VideoQuality::high));
    EXPECT_EQ(calls[4].presets, MediaConverter::presets(MediaConverter::VideoQuality::lossless));
    EXPECT_EQ(names, QStringList({"a-1.jpg", "b.png", "noext.png", "c.mp4", "d-1.mov", "e.mov"}));
}

TEST_F(CompressToolTest, AToolGoneDuringARunLeavesNothingBehind) {
    tool().add({file("a.jpg"), file("b.mov")});
    engine.hold();
    tool().start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !engine.calls().isEmpty(); }, 20000));
    dropTool();
    QTest::qWait(50);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

} // namespace
