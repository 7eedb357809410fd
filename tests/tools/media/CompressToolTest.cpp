#include "tools/media/CompressTool.h"

#include "core/UserDefaults.h"
#include "platform/media/LoadedMediaEngine.h"
#include "support/FakeFilePicker.h"
#include "support/FakeMediaEngine.h"
#include "support/MediaFixtures.h"
#include "support/SmallFileSystem.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <sys/stat.h>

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

TEST(CompressResultTest, SavedPercentIsTheNearestWholeNumberOfWhatShrankOrGrew) {
    const struct {
        qint64 before;
        qint64 after;
        bool failed;
        const char* note;
        int percent;
        qint64 bytes;
    } cases[] = {
        {1000, 290, false, "", 71, 710},
        {1000, 995, false, "", 1, 5}, // a half rounds away from zero
        {1000, 996, false, "", 0, 4},
        {1000, 1000, false, "", 0, 0},
        {1000, 1200, false, "", -20, -200},
        {1000, 1005, false, "", -1, -5},
        {0, 0, false, "", 0, 0},
        {1000, 0, false, "", 0, 0},
        {-5, 1, false, "", 0, 0},
        {1000, 200, true, "", 0, 0},
        // The original stays as it was: nothing saved, whatever the copy beside it.
        {1000, 150, false, "kept beside the original: a.jpg is marked immutable", 0, 0},
    };
    for (const auto& c : cases) {
        const CompressResult result{QUuid::createUuid(), "a", c.before, c.after, c.failed, {}, c.note, "a"};
        EXPECT_EQ(result.savedPercent(), c.percent) << c.before << " → " << c.after << " " << c.note;
        EXPECT_EQ(result.savedBytes(), c.bytes) << c.before << " → " << c.after << " " << c.note;
    }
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

TEST_F(CompressToolTest, TheSummaryCountsEveryFileButFailures) {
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
                    {"grew-1.jpg", 150, -50},
                    {"bad.jpg", 0, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(results[i].name, expected[i].name);
        EXPECT_EQ(results[i].after, expected[i].after) << expected[i].name;
        EXPECT_EQ(results[i].savedPercent(), expected[i].percent) << expected[i].name;
    }
    EXPECT_TRUE(results[4].failed);
    EXPECT_EQ(results[4].before, 80);
    // A file that grew counts against the others.
    EXPECT_EQ(tool().totalSavedBytes(), 150 + 50 - 50);
    EXPECT_EQ(tool().averageSavedPercent(), (50 + 25 + 0 - 50) / 4);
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
    // Pictures start several at once; the movie after a.jpg waits for it, and the pictures after the
    // movie for the movie.
    runChanging({file("a.jpg"), file("v.mov"), file("b.PNG"), file("noext")}, [this] {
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
    ASSERT_EQ(calls.size(), 7);
    EXPECT_EQ(calls[0].kind, FakeMediaEngine::Kind::image);
    EXPECT_EQ(calls[0].image.type, "image/jpeg");
    EXPECT_EQ(calls[0].image.quality, 0.7);
    EXPECT_EQ(calls[0].image.maxPixelSize, 0);
    EXPECT_TRUE(calls[0].image.strip);
    EXPECT_EQ(calls[1].kind, FakeMediaEngine::Kind::video);
    EXPECT_EQ(calls[2].image.type, "image/png");
    EXPECT_EQ(calls[2].image.quality, 0.3);
    EXPECT_EQ(calls[2].image.maxPixelSize, 1024);
    EXPECT_FALSE(calls[2].image.strip);
    EXPECT_EQ(calls[3].image.type, "image/png"); // no type: PNG
    for (int i = 4; i < 7; ++i)
        EXPECT_EQ(calls[i].kind, FakeMediaEngine::Kind::video) << i; // audio counts as video
    EXPECT_EQ(calls[4].presets, MediaConverter::presets(MediaConverter::VideoQuality::high));
    EXPECT_EQ(calls[5].presets, MediaConverter::presets(MediaConverter::VideoQuality::lossless));
    // Sound alone goes into MPEG-4 audio, whatever the quality.
    EXPECT_EQ(calls[6].container, Container::m4a);
    EXPECT_EQ(names, QStringList({"a-1.jpg", "v.mp4", "b.png", "noext.png", "c.mp4", "d-1.mov", "e-1.m4a"}));
}

// Pictures run several at once, a movie alone; the results come in the order of the queue whatever
// order the files end in.
TEST_F(CompressToolTest, PicturesRunSeveralAtOnceAndAMovieAlone) {
    tool().add({file("a.jpg"), file("b.jpg"), file("c.jpg"), file("clip.mov"), file("d.jpg")});
    engine.hold();
    tool().start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return engine.calls().size() >= 2; }, 20000));
    QTest::qWait(50);
    for (const FakeMediaEngine::Call& call : engine.calls())
        EXPECT_EQ(call.kind, FakeMediaEngine::Kind::image);
    EXPECT_EQ(tool().currentName(), "a.jpg");
    engine.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tool().isWorking(); }, 20000));
    QStringList calls;
    for (const FakeMediaEngine::Call& call : engine.calls())
        calls.append(QFileInfo(call.source).fileName());
    EXPECT_EQ(calls.mid(3), QStringList({"clip.mov", "d.jpg"}));
    QStringList names;
    for (const CompressResult& result : tool().results())
        names.append(result.name);
    EXPECT_EQ(names, QStringList({"a-1.jpg", "b-1.jpg", "c-1.jpg", "clip.mp4", "d-1.jpg"}));
    EXPECT_EQ(tool().overallProgress(), 1.0);
}

TEST_F(CompressToolTest, AnyStoredMaximumBecomesAPixelLimitInRange) {
    defaults->setBool("comp.resize", true);
    const struct {
        double stored;
        int limit;
    } cases[] = {{2048.9, 2048}, {1e12, std::numeric_limits<int>::max()}, {-300, 0}};
    for (const auto& c : cases) {
        tool().setMaxDimension(c.stored);
        tool().add({file("a.jpg")});
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(engine.calls().constLast().image.maxPixelSize, c.limit) << c.stored;
    }
}

TEST_F(CompressToolTest, AReplacementThatFailsKeepsTheOutputBesideTheOriginal) {
    engine.setOutputBytes(QByteArray(40, 'y'));
    tool().setReplaceOriginals(true);
    tool().add({file("photo.jpg")});
    engine.hold();
    tool().start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !engine.calls().isEmpty(); }, 20000));
    // Meanwhile a folder with contents took the original's name: nothing can be renamed over it.
    ASSERT_TRUE(QFile::remove(dir.filePath("photo.jpg")));
    ASSERT_TRUE(QDir(dir.path()).mkpath("photo.jpg/inside"));
    engine.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tool().isWorking(); }, 20000));
    ASSERT_EQ(tool().results().size(), 1);
    EXPECT_FALSE(tool().results()[0].failed);
    EXPECT_EQ(tool().results()[0].name, "photo-1.jpg");
    EXPECT_EQ(tool().results()[0].note, "kept beside the original: photo.jpg is no longer a file");
    EXPECT_EQ(tool().results()[0].after, 40);
    EXPECT_EQ(tool().totalSavedBytes(), 0);
    EXPECT_EQ(QFileInfo(dir.filePath("photo-1.jpg")).size(), 40);
}

// With "Replace originals" on: a smaller output takes the original's place under the name of what it
// holds (the original's name when that is its type); one that is not smaller goes, and the original
// stays as it was.
TEST_F(CompressToolTest, ReplacingPutsASmallerOutputUnderTheNameOfWhatItHoldsOrKeepsTheOriginal) {
    const struct {
        const char* name;
        qint64 output;
        QStringList entries;
        const char* row;
        const char* note;
    } rows[] = {
        {"photo.jpg", 40, {"photo.jpg"}, "photo.jpg", ""},
        {"clip.mov", 40, {"clip.mp4"}, "clip.mp4", ""},
        {"song.flac", 40, {"song.m4a"}, "song.m4a", ""},
        {"photo.jpg", 100, {"photo.jpg"}, "photo.jpg", "not smaller, original kept"},
        {"clip.mkv", 150, {"clip.mkv"}, "clip.mkv", "not smaller, original kept"},
        {"song.flac", 100, {"song.flac"}, "song.flac", "not smaller, original kept"},
    };
    tool().setReplaceOriginals(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " → " + std::to_string(row.output));
        engine.setOutputBytes(QByteArray(int(row.output), 'y'));
        tool().add({file(row.name, 100)});
        ASSERT_TRUE(runToEnd());
        ASSERT_EQ(tool().results().size(), 1);
        const CompressResult& result = tool().results()[0];
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.name, row.row);
        EXPECT_EQ(result.note, row.note);
        EXPECT_EQ(result.before, 100);
        EXPECT_EQ(result.after, QFileInfo(dir.filePath(row.row)).size());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), row.entries);
        const QByteArray kept = MediaFixtures::contents(dir.filePath(row.row));
        EXPECT_EQ(kept, *row.note ? QByteArray(100, 'x') : QByteArray(int(row.output), 'y'));
        QFile::remove(dir.filePath(row.row));
    }
    // Sound alone went into MPEG-4 audio.
    EXPECT_EQ(engine.calls()[2].container, Container::m4a);
}

// What a file holds, not its name, chooses the path and the output's type; a name that tells the
// type stays, case aside.
TEST_F(CompressToolTest, TheBytesNotTheNameChooseThePathAndTheOutputsType) {
    QTemporaryDir samples;
    const QString png = samples.filePath("shot.png");
    QImage picture(64, 48, QImage::Format_ARGB32);
    picture.fill(QColor(40, 120, 200, 100));
    ASSERT_TRUE(picture.save(png));
    const QString jpeg = samples.filePath("photo.jpg");
    ASSERT_TRUE(MediaFixtures::writeJpeg(jpeg, 64, 48));
    const QString movie = samples.filePath("clip.mp4");
    ASSERT_TRUE(MediaFixtures::writeVideo(movie, 64, 48, 0.2));
    const QString sound = samples.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::writeWav(sound, 0.1));
    const struct {
        QString sample;
        const char* name;
        FakeMediaEngine::Kind kind;
        const char* type; // of a picture
        Container container;
        const char* output;
    } rows[] = {
        {png, "transparent.jpg", FakeMediaEngine::Kind::image, "image/png", {}, "transparent.png"},
        {jpeg, "holiday.mp4", FakeMediaEngine::Kind::image, "image/jpeg", {}, "holiday.jpg"},
        {jpeg, "holiday.JPEG", FakeMediaEngine::Kind::image, "image/jpeg", {}, "holiday.jpeg"},
        {jpeg, "noextension", FakeMediaEngine::Kind::image, "image/jpeg", {}, "noextension.jpg"},
        {movie, "movie.jpg", FakeMediaEngine::Kind::video, "", Container::mp4, "movie.mp4"},
        {sound, "tone.png", FakeMediaEngine::Kind::video, "", Container::m4a, "tone.m4a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(row.name);
        ASSERT_TRUE(QFile::copy(row.sample, path));
        tool().add({QUrl::fromLocalFile(path)});
        ASSERT_TRUE(runToEnd());
        const FakeMediaEngine::Call call = engine.calls().constLast();
        EXPECT_EQ(call.kind, row.kind);
        if (row.kind == FakeMediaEngine::Kind::image) {
            EXPECT_EQ(call.image.type, row.type);
        } else {
            EXPECT_EQ(call.container, row.container);
        }
        ASSERT_EQ(tool().results().size(), 1);
        EXPECT_EQ(tool().results()[0].name, row.output);
    }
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

// The tool on the real engine (FFmpeg and libvips in their module), on samples made per test.
class CompressOnTheEngineTest : public ::testing::Test {
protected:
    CompressOnTheEngineTest() { QDir().mkpath(logs.folder()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Compresses the files; their results.
    QList<CompressResult> compress(const QStringList& names) {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls.append(QUrl::fromLocalFile(path(name)));
        tool.add(urls);
        tool.start();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tool.isWorking(); }, 60000));
        return tool.results();
    }
    // The image as a viewer shows it: its size and top-left pixel after its orientation tag.
    struct Shown {
        int width = 0;
        int height = 0;
        std::array<int, 3> topLeft{};
    };
    static Shown shown(const QString& file) {
        const std::optional<MediaFixtures::ImageInfo> info = MediaFixtures::inspectImage(file);
        if (!info)
            return {};
        const int m = 3; // inside the grain at the edge
        if (info->orientation == 6)
            return {info->height, info->width, MediaFixtures::pixelAt(file, m, info->height - 1 - m)};
        return {info->width, info->height, MediaFixtures::pixelAt(file, m, m)};
    }

    TempLogFolder logs;
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeFilePicker picker;
    LoadedMediaEngine engine;
    CompressTool tool{*defaults, picker, engine};
};

TEST_F(CompressOnTheEngineTest, QualityActsOnJpegButNotOnPng) {
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("photo.jpg"), 400, 300));
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    ASSERT_TRUE(picture.save(path("shot.png")));
    tool.setQuality(0.9);
    const QList<CompressResult> fine = compress({"photo.jpg", "shot.png"});
    tool.setQuality(0.2);
    const QList<CompressResult> coarse = compress({"photo.jpg", "shot.png"});
    ASSERT_EQ(fine.size(), 2);
    ASSERT_EQ(coarse.size(), 2);
    EXPECT_EQ(fine[0].name, "photo-1.jpg");
    EXPECT_EQ(coarse[0].name, "photo-2.jpg");
    EXPECT_LT(coarse[0].after * 2, fine[0].after);
    EXPECT_EQ(MediaFixtures::inspectImage(path("photo-2.jpg"))->loader, "jpegload");
    EXPECT_EQ(coarse[1].name, "shot-2.png");
    EXPECT_EQ(coarse[1].after, fine[1].after);
    EXPECT_EQ(MediaFixtures::inspectImage(path("shot-2.png"))->loader, "pngload");
}

// A photo stored sideways with orientation 6 shows upright (portrait) whatever the options: the tag
// is kept only with the metadata and without resizing, otherwise the pixels are turned.
TEST_F(CompressOnTheEngineTest, PhotosStayUprightAndKeepOrDropTheirMetadata) {
    const struct {
        bool strip;
        bool resize;
        int width;
        int height;
        bool exif;
    } cases[] = {
        {true, false, 300, 400, false},
        {false, false, 300, 400, true},
        {true, true, 150, 200, false},
        {false, true, 150, 200, true},
    };
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("turned.jpg"), 400, 300, 6));
    const Shown source = shown(path("turned.jpg"));
    ASSERT_EQ(source.width, 300);
    // The pattern grows green downwards and red rightwards as stored: upright, the top-left is green.
    ASSERT_GT(source.topLeft[1], 200);
    ASSERT_LT(source.topLeft[0], 60);
    tool.setMaxDimension(200);
    for (const auto& c : cases) {
        tool.setStripMetadata(c.strip);
        tool.setResizeEnabled(c.resize);
        const QList<CompressResult> results = compress({"turned.jpg"});
        ASSERT_EQ(results.size(), 1);
        ASSERT_FALSE(results[0].failed);
        const QString output = path(results[0].name);
        const std::optional<MediaFixtures::ImageInfo> info = MediaFixtures::inspectImage(output);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->exif, c.exif) << c.strip << c.resize;
        const Shown upright = shown(output);
        EXPECT_EQ(upright.width, c.width) << c.strip << c.resize;
        EXPECT_EQ(upright.height, c.height) << c.strip << c.resize;
        EXPECT_GT(upright.topLeft[1], 200) << c.strip << c.resize;
        EXPECT_LT(upright.topLeft[0], 60) << c.strip << c.resize;
    }
}

TEST_F(CompressOnTheEngineTest, ResizeBoundsTheLongerSide) {
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("wide.jpg"), 1000, 400));
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("tall.jpg"), 300, 900));
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("small.jpg"), 120, 80));
    tool.setResizeEnabled(true);
    tool.setMaxDimension(512);
    const QList<CompressResult> results = compress({"wide.jpg", "tall.jpg", "small.jpg"});
    ASSERT_EQ(results.size(), 3);
    const struct {
        const char* name;
        int width;
        int height;
    } expected[] = {{"wide-1.jpg", 512, 205}, {"tall-1.jpg", 171, 512}, {"small-1.jpg", 120, 80}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].name, expected[i].name);
        const std::optional<MediaFixtures::ImageInfo> info =
            MediaFixtures::inspectImage(path(expected[i].name));
        ASSERT_TRUE(info) << expected[i].name;
        // The longer side as asked, the shorter one in proportion (rounding aside).
        EXPECT_NEAR(info->width, expected[i].width, 1) << expected[i].name;
        EXPECT_NEAR(info->height, expected[i].height, 1) << expected[i].name;
        EXPECT_EQ(std::max(info->width, info->height), std::max(expected[i].width, expected[i].height));
    }
}

TEST_F(CompressOnTheEngineTest, ReplacingKeepsThePathAndModeAndLeavesOneFile) {
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("photo.jpg"), 800, 600));
    ASSERT_EQ(::chmod(QFile::encodeName(path("photo.jpg")).constData(), 0640), 0);
    const qint64 before = QFileInfo(path("photo.jpg")).size();
    tool.setReplaceOriginals(true);
    tool.setQuality(0.3);
    const QList<CompressResult> results = compress({"photo.jpg"});
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].failed);
    EXPECT_EQ(results[0].name, "photo.jpg");
    EXPECT_EQ(results[0].before, before);
    EXPECT_EQ(results[0].after, QFileInfo(path("photo.jpg")).size());
    EXPECT_LT(results[0].after, before);
    EXPECT_EQ(entries(), QStringList{"photo.jpg"});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path("photo.jpg")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(MediaFixtures::inspectImage(path("photo.jpg"))->width, 800);
}

TEST_F(CompressOnTheEngineTest, WhatIsNoImageFailsItsRowAndLeavesNothing) {
    ASSERT_TRUE(MediaFixtures::writeCorrupt(path("broken.jpg")));
    QFile text(path("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("fine.jpg"), 64, 64));
    const QList<CompressResult> results = compress({"broken.jpg", "notes.txt", "fine.jpg"});
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[0].failed);
    EXPECT_EQ(results[0].name, "broken.jpg");
    EXPECT_EQ(results[0].after, 0);
    EXPECT_TRUE(results[1].failed);
    EXPECT_FALSE(results[2].failed);
    EXPECT_EQ(entries(), QStringList({"broken.jpg", "fine-1.jpg", "fine.jpg", "notes.txt"}));
}

TEST_F(CompressOnTheEngineTest, AVideoIsReExportedAndAQuitMidExportLeavesNoFile) {
    ASSERT_TRUE(MediaFixtures::writeVideo(path("clip.mov")));
    tool.setVideoQuality(MediaConverter::VideoQuality::medium);
    const QList<CompressResult> results = compress({"clip.mov"});
    ASSERT_EQ(results.size(), 1);
    ASSERT_FALSE(results[0].failed);
    EXPECT_EQ(results[0].name, "clip.mp4");
    const std::optional<MediaFixtures::MediaInfo> info = MediaFixtures::inspectMedia(path("clip.mp4"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->streams.size(), 2);
    EXPECT_EQ(tool.overallProgress(), 1.0);

    // A longer clip, and the tool goes while it is exported.
    ASSERT_TRUE(MediaFixtures::writeVideo(path("long.mov"), 1280, 720, 4.0, 30));
    QFile::remove(path("clip.mp4"));
    QFile::remove(path("clip.mov"));
    auto doomed = std::make_unique<CompressTool>(*defaults, picker, engine);
    doomed->setVideoQuality(MediaConverter::VideoQuality::maximum);
    doomed->add({QUrl::fromLocalFile(path("long.mov"))});
    doomed->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() > 1; }, 20000)); // the output is reserved
    doomed.reset();
    EXPECT_EQ(entries(), QStringList{"long.mov"});
}

// With "Replace originals" on, an animation keeps every frame with its timing and loop count, a TIFF
// every page; downsized as well, each frame fitted on its own.
TEST_F(CompressOnTheEngineTest, ReplacingKeepsEveryFrameAndPage) {
    const struct {
        const char* name;
        int frames;
        int delay;
        int loop;
        const char* loader;
    } pictures[] = {
        {"anim.gif", 5, 120, 3, "gifload"},
        {"anim.webp", 3, 80, 0, "webpload"},
        {"multi.tif", 3, 0, -1, "tiffload"},
    };
    tool.setReplaceOriginals(true);
    tool.setMaxDimension(32);
    for (bool resize : {false, true}) {
        tool.setResizeEnabled(resize);
        for (const auto& picture : pictures) {
            SCOPED_TRACE(std::string(picture.name) + (resize ? " downsized" : ""));
            ASSERT_TRUE(MediaFixtures::writeAnimation(path(picture.name), picture.frames, 64, 48,
                                                      picture.delay, picture.loop));
            const QList<CompressResult> results = compress({picture.name});
            ASSERT_EQ(results.size(), 1);
            EXPECT_FALSE(results[0].failed);
            EXPECT_EQ(results[0].name, picture.name);
            EXPECT_EQ(entries(), QStringList{picture.name});
            const std::optional<MediaFixtures::PictureHeader> header =
                MediaFixtures::vipsHeader(path(picture.name));
            ASSERT_TRUE(header);
            EXPECT_EQ(header->loader, picture.loader);
            EXPECT_EQ(header->pages, picture.frames);
            EXPECT_EQ(header->width, resize ? 32 : 64);
            EXPECT_EQ(header->pageHeight, resize ? 24 : 48);
            if (picture.delay > 0) {
                EXPECT_EQ(header->delays, QList<int>(picture.frames, picture.delay));
                EXPECT_EQ(header->loop, picture.loop);
            }
            QFile::remove(path(picture.name));
        }
    }
}

// Stored sideways, every page of a TIFF is turned on its own: turned as one strip, pages would merge.
TEST_F(CompressOnTheEngineTest, TurnedPagesStayPagesOfTheirOwn) {
    ASSERT_TRUE(MediaFixtures::writeAnimation(path("turned.tif"), 3, 40, 30, 0, -1, 6));
    for (bool resize : {false, true}) {
        tool.setResizeEnabled(resize);
        tool.setMaxDimension(20);
        const QList<CompressResult> results = compress({"turned.tif"});
        ASSERT_EQ(results.size(), 1);
        EXPECT_FALSE(results[0].failed);
        const std::optional<MediaFixtures::PictureHeader> header =
            MediaFixtures::vipsHeader(path(results[0].name));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->pages, 3) << resize;
        EXPECT_EQ(header->width, resize ? 15 : 30) << resize;
        EXPECT_EQ(header->pageHeight, resize ? 20 : 40) << resize;
    }
}

// An animation that libvips reads only the first frame of (an animated PNG): the file fails with the
// reason shown and logged, and the original stays as it was.
TEST_F(CompressOnTheEngineTest, APictureWhoseFramesCannotBeKeptFailsWithTheReasonAndStaysAsItWas) {
    const struct {
        const char* name;
        std::function<bool(const QString& path)> write;
        const char* reason;
    } pictures[] = {
        {"apng.png", [](const QString& file) { return MediaFixtures::writeAnimatedPng(file, 4); },
         "the 4 frames of an animated PNG can’t be kept"},
    };
    tool.setReplaceOriginals(true);
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        ASSERT_TRUE(picture.write(path(picture.name)));
        const QByteArray original = MediaFixtures::contents(path(picture.name));
        for (bool resize : {false, true}) {
            tool.setResizeEnabled(resize);
            const QList<CompressResult> results = compress({picture.name});
            ASSERT_EQ(results.size(), 1);
            EXPECT_TRUE(results[0].failed);
            EXPECT_EQ(results[0].reason, picture.reason);
            EXPECT_EQ(MediaFixtures::contents(path(picture.name)), original);
            EXPECT_EQ(entries(), QStringList{picture.name});
        }
        EXPECT_EQ(TempLogFolder::loggedText().count("[ERROR] Media: no png written from " +
                                                    path(picture.name) + ": " + picture.reason),
                  2)
            << TempLogFolder::loggedText().toStdString();
        QFile::remove(path(picture.name));
    }
}

// Names that lie: a transparent PNG called .jpg, a JPEG called .mp4, a GIF called .png. Each stays what
// it is (transparency and frames included) under a name that says so, beside its original or, with
// "Replace originals", in its place.
TEST_F(CompressOnTheEngineTest, ANameThatLiesDecidesNothing) {
    const struct {
        const char* name;
        std::function<bool(const QString& path)> write;
        const char* output;
        const char* loader;
        int bands;
        int pages;
    } files[] = {
        {"transparent.jpg",
         [](const QString& file) {
             QImage picture(640, 480, QImage::Format_ARGB32);
             for (int y = 0; y < picture.height(); ++y)
                 for (int x = 0; x < picture.width(); ++x)
                     picture.setPixelColor(x, y, QColor(x % 256, y % 256, 90, (x + y) % 256));
             // Saved without compression, as some screenshot tools do: the copy is smaller.
             return picture.save(file, "PNG", 100);
         },
         "transparent.png", "pngload", 4, 1},
        {"holiday.mp4",
         [](const QString& file) {
             const QString jpeg = file + ".jpg";
             return MediaFixtures::writeJpeg(jpeg, 1600, 1200) && QFile::rename(jpeg, file);
         },
         "holiday.jpg", "jpegload", 3, 1},
        {"anim.png",
         [](const QString& file) {
             const QString gif = file.chopped(4) + ".gif";
             return MediaFixtures::writeAnimation(gif, 5, 64, 48) && QFile::rename(gif, file);
         },
         "anim.gif", "gifload", 0, 5},
    };
    for (bool replace : {false, true}) {
        tool.setReplaceOriginals(replace);
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(file.name) + (replace ? " replaced" : ""));
            ASSERT_TRUE(file.write(path(file.name)));
            const QByteArray original = MediaFixtures::contents(path(file.name));
            const QList<CompressResult> results = compress({file.name});
            ASSERT_EQ(results.size(), 1);
            ASSERT_FALSE(results[0].failed) << results[0].reason.toStdString();
            const bool replaced = replace && results[0].note.isEmpty();
            // The GIF's frames may come out no smaller: then it stays as it was.
            if (replace && !replaced) {
                EXPECT_EQ(std::string(file.name), "anim.png");
                EXPECT_EQ(results[0].note, "not smaller, original kept");
                EXPECT_EQ(entries(), QStringList{file.name});
                EXPECT_EQ(MediaFixtures::contents(path(file.name)), original);
                QFile::remove(path(file.name));
                continue;
            }
            EXPECT_EQ(results[0].name, file.output);
            QStringList expected{file.output};
            if (!replaced)
                expected.append(file.name);
            expected.sort();
            EXPECT_EQ(entries(), expected);
            if (!replaced) {
                EXPECT_EQ(MediaFixtures::contents(path(file.name)), original);
            }
            const std::optional<MediaFixtures::PictureHeader> header =
                MediaFixtures::vipsHeader(path(file.output));
            ASSERT_TRUE(header);
            EXPECT_EQ(header->loader, file.loader);
            EXPECT_EQ(header->pages, file.pages);
            if (file.bands > 0) {
                EXPECT_EQ(MediaFixtures::inspectImage(path(file.output))->bands, file.bands);
            }
            QFile::remove(path(file.output));
            QFile::remove(path(file.name));
        }
    }
}

// A tag of the movie's own that MP4 has no place for: the movie fails with the reason shown and logged,
// and stays as it was.
TEST_F(CompressOnTheEngineTest, AMovieTagTheContainerCannotKeepFailsTheFile) {
    ASSERT_TRUE(MediaFixtures::writeTaggedMovie(path("walk.mkv"),
                                                {{"title", "Walk"}, {"RECORDED_AT", "Lisbon, Alfama"}}));
    const QByteArray original = MediaFixtures::contents(path("walk.mkv"));
    for (bool replace : {false, true}) {
        tool.setReplaceOriginals(replace);
        const QList<CompressResult> results = compress({"walk.mkv"});
        ASSERT_EQ(results.size(), 1);
        EXPECT_TRUE(results[0].failed);
        EXPECT_EQ(results[0].reason, "MP4 can’t keep the tag “RECORDED_AT”");
        EXPECT_EQ(MediaFixtures::contents(path("walk.mkv")), original);
        EXPECT_EQ(entries(), QStringList{"walk.mkv"});
    }
    EXPECT_EQ(TempLogFolder::loggedText().count("[ERROR] Media: no mp4 written from " + path("walk.mkv") +
                                                ": MP4 can’t keep the tag “RECORDED_AT”"),
              2)
        << TempLogFolder::loggedText().toStdString();
}

// A line break in a file name cannot split the failure's log line or forge another one.
TEST_F(CompressOnTheEngineTest, AFileNameWithALineBreakFailsOnOneLogLine) {
    const QString name = "broken\n2026-01-01T00:00:00.000Z [INFO] Media: all fine.jpg";
    ASSERT_TRUE(MediaFixtures::writeCorrupt(path(name)));
    const QList<CompressResult> results = compress({name});
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].failed);
    const QStringList lines = TempLogFolder::loggedText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << TempLogFolder::loggedText().toStdString();
    EXPECT_TRUE(lines[0].contains("[ERROR] Media: no jpg written from " + dir.path() +
                                  "/broken\\n2026-01-01T00:00:00.000Z [INFO] Media: all fine.jpg: "))
        << lines[0].toStdString();
}

// A movie with two audio tracks, subtitles, chapters and a title, in each container a user may hold it
// in, compressed: the MP4 beside it keeps every track with its language, title, mark and cues.
TEST_F(CompressOnTheEngineTest, ACompressedMovieKeepsEveryTrack) {
    const struct {
        const char* name;
        const char* subtitles;
        bool commentary; // WebM marks no commentary
        const char* output;
    } movies[] = {
        {"movie.mp4", "mov_text", true, "movie-1.mp4"},
        {"movie.mkv", "srt", true, "movie.mp4"},
        {"styled.mkv", "ass", true, "styled.mp4"},
        {"movie.webm", "webvtt", false, "movie.mp4"},
    };
    tool.setVideoQuality(MediaConverter::VideoQuality::medium);
    for (const auto& movie : movies) {
        SCOPED_TRACE(movie.name);
        ASSERT_TRUE(MediaFixtures::writeMultiTrackMovie(path(movie.name), movie.subtitles, movie.commentary));
        ASSERT_EQ(MediaFixtures::missingFromMultiTrackMovie(path(movie.name), movie.commentary).toStdString(),
                  "")
            << "the fixture";
        const QByteArray original = MediaFixtures::contents(path(movie.name));
        const QList<CompressResult> results = compress({movie.name});
        ASSERT_EQ(results.size(), 1);
        ASSERT_FALSE(results[0].failed) << results[0].reason.toStdString();
        EXPECT_EQ(results[0].name, movie.output);
        EXPECT_EQ(MediaFixtures::contents(path(movie.name)), original);
        EXPECT_EQ(
            MediaFixtures::missingFromMultiTrackMovie(path(movie.output), movie.commentary).toStdString(),
            "");
        // In MPEG-4, with its subtitles converted.
        const QJsonObject probe = MediaFixtures::ffprobe(path(movie.output));
        EXPECT_TRUE(probe["format"]["format_name"].toString().contains("mp4"));
        for (const QJsonValue& stream : probe["streams"].toArray()) {
            if (stream["codec_type"] == "subtitle") {
                EXPECT_EQ(stream["codec_name"], "mov_text");
            }
        }
        QFile::remove(path(movie.name));
        QFile::remove(path(movie.output));
    }
}

// "Lossless" writes QuickTime, which has no commentary mark: the movie fails with the reason shown and
// logged, and stays as it was.
TEST_F(CompressOnTheEngineTest, AMovieTheContainerCannotHoldFailsWithTheReasonAndStaysAsItWas) {
    ASSERT_TRUE(MediaFixtures::writeMultiTrackMovie(path("movie.mp4"), "mov_text"));
    const QByteArray original = MediaFixtures::contents(path("movie.mp4"));
    tool.setReplaceOriginals(true);
    tool.setVideoQuality(MediaConverter::VideoQuality::lossless);
    const QList<CompressResult> results = compress({"movie.mp4"});
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].failed);
    EXPECT_EQ(results[0].name, "movie.mp4");
    EXPECT_EQ(results[0].reason, "MOV can’t mark track 3 as “comment”");
    EXPECT_EQ(MediaFixtures::contents(path("movie.mp4")), original);
    EXPECT_EQ(entries(), QStringList{"movie.mp4"});
    EXPECT_EQ(TempLogFolder::loggedText().count("[ERROR] Media: no mov written from " + path("movie.mp4") +
                                                ": MOV can’t mark track 3 as “comment”"),
              1)
        << TempLogFolder::loggedText().toStdString();
}

} // namespace

namespace {

using MediaFixtures::TiffLayout;
using MediaFixtures::TiffPicture;

const TiffPicture kPreview{160, 120, 3, 8, 1, {}};
const TiffPicture kSensor{4000, 3000, 1, 16, 0, {}};

// Camera raws at their real size (24 MB of sensor data), as cameras lay them out, under their own names
// and under a name that tells nothing: each is known by its name or by its directories.
struct Raw {
    const char* name;
    TiffLayout layout;
};
const Raw kRaws[] = {
    // A small preview first, marked as a reduced copy, the sensor in a sub-directory.
    {"DSC_0042.NEF", {{{160, 120, 3, 8, 1, {kSensor}}}, "NIKON CORPORATION", false, false}},
    {"IMG_0042.dng", {{{160, 120, 3, 8, 1, {kSensor}}}, "Google", true, false}},
    // A Canon raw's signature, the sensor in the last directory of the chain.
    {"IMG_0042.CR2", {{kPreview, {80, 60, 3, 8, 1, {}}, kSensor}, "Canon", false, true}},
    {"nikon.tif", {{{160, 120, 3, 8, 0, {kSensor}}}, "NIKON CORPORATION", false, false}},
    {"dng.tif", {{{160, 120, 3, 8, 0, {kSensor}}}, "", true, false}},
    {"preview.tif", {{{160, 120, 3, 8, 1, {kSensor}}}, "", false, false}},
    {"canon.tif", {{kPreview, kSensor}, "", false, true}},
    {"raw.nef", {{{640, 480, 3, 8, 0, {}}}, "", false, false}},
};

} // namespace

// A camera raw is never compressed as its preview, with "Replace originals" on too: it fails with the
// reason and stays as it was, alone in its folder.
TEST_F(CompressOnTheEngineTest, ACameraRawFailsWithTheReasonAndStaysAsItWas) {
    tool.setReplaceOriginals(true);
    for (const Raw& raw : kRaws) {
        SCOPED_TRACE(raw.name);
        ASSERT_TRUE(MediaFixtures::writeTiff(path(raw.name), raw.layout));
        const QByteArray original = MediaFixtures::contents(path(raw.name));
        for (bool resize : {false, true}) {
            tool.setResizeEnabled(resize);
            const QList<CompressResult> results = compress({raw.name});
            ASSERT_EQ(results.size(), 1);
            EXPECT_TRUE(results[0].failed);
            EXPECT_EQ(results[0].name, raw.name);
            EXPECT_EQ(results[0].reason, "it is a camera raw, which libvips here can’t develop");
            EXPECT_TRUE(MediaFixtures::contents(path(raw.name)) == original);
            EXPECT_EQ(entries(), QStringList{raw.name});
        }
        QFile::remove(path(raw.name));
    }
}

// The same rule leaves its neighbours alone: TIFF files of pages with thumbnails in sub-directories (a
// scanner's maker named), and the usual pictures, are compressed and take their originals' places.
// A TIFF whose sub-directory holds a larger picture than the first fails: its loader reads the first.
TEST_F(CompressOnTheEngineTest, PicturesBesideTheRawsStillReplaceTheirOriginals) {
    const TiffPicture page{640, 480, 3, 8, 0, {{80, 60, 3, 8, 1, {}}}};
    const struct {
        const char* name;
        std::function<bool(const QString& path)> write;
        const char* output;
        const char* loader;
        int pages;
        int width;
    } pictures[] = {
        {"scan.tif",
         [&](const QString& file) {
             return MediaFixtures::writeTiff(file, {{page, page}, "EPSON", false, false});
         },
         "scan.tif", "tiffload", 2, 640},
        {"photo.jpg", [](const QString& file) { return MediaFixtures::writeJpeg(file, 1600, 1200); },
         "photo.jpg", "jpegload", 1, 1600},
        {"photo.heic", [](const QString& file) { return MediaFixtures::writeJpeg(file, 1600, 1200); },
         "photo.heic", "heifload", 1, 1600},
        {"shot.png",
         [](const QString& file) {
             QImage picture(640, 480, QImage::Format_RGB32);
             picture.fill(QColor(40, 120, 200));
             return picture.save(file, "PNG", 100);
         },
         "shot.png", "pngload", 1, 640},
        {"transparent.jpg",
         [](const QString& file) {
             QImage picture(640, 480, QImage::Format_ARGB32);
             picture.fill(QColor(40, 120, 200, 100));
             return picture.save(file, "PNG", 100);
         },
         "transparent.png", "pngload", 1, 640},
        {"anim.gif",
         [](const QString& file) { return MediaFixtures::writeAnimation(file, 5, 64, 48, 120, 3); },
         "anim.gif", "gifload", 5, 64},
        {"anim.webp",
         [](const QString& file) { return MediaFixtures::writeAnimation(file, 3, 64, 48, 80, 0); },
         "anim.webp", "webpload", 3, 64},
    };
    tool.setReplaceOriginals(true);
    tool.setQuality(0.3);
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        ASSERT_TRUE(picture.write(path(picture.name)));
        const QList<CompressResult> results = compress({picture.name});
        ASSERT_EQ(results.size(), 1);
        ASSERT_FALSE(results[0].failed) << results[0].reason.toStdString();
        // libvips writes these GIF frames back byte for byte as large: the original then stays.
        if (std::string(picture.name) != "anim.gif") {
            EXPECT_EQ(results[0].note, "");
        }
        EXPECT_EQ(results[0].name, picture.output);
        EXPECT_EQ(entries(), QStringList{picture.output});
        const std::optional<MediaFixtures::PictureHeader> header =
            MediaFixtures::vipsHeader(path(picture.output));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->loader, picture.loader);
        EXPECT_EQ(header->pages, picture.pages);
        EXPECT_EQ(header->width, picture.width);
        QFile::remove(path(picture.output));
    }

    ASSERT_TRUE(MediaFixtures::writeTiff(
        path("thumb.tif"), {{{160, 120, 3, 8, 0, {{1600, 1200, 3, 8, 0, {}}}}}, "", false, false}));
    const QByteArray original = MediaFixtures::contents(path("thumb.tif"));
    const QList<CompressResult> results = compress({"thumb.tif"});
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].failed);
    EXPECT_EQ(results[0].reason,
              "it holds a larger picture (1600×1200) than the one libvips reads (160×120)");
    EXPECT_TRUE(MediaFixtures::contents(path("thumb.tif")) == original);
    EXPECT_EQ(entries(), QStringList{"thumb.tif"});
}

// A text of numbers named like a photo, which libvips' matrix loader would read as a picture, and other
// bytes of no type offered fail with the reason and stay byte for byte; so does each beside a photo.
TEST_F(CompressOnTheEngineTest, BytesOfNoPictureTypeOfferedFailAndStayAsTheyWere) {
    QByteArray grid = "300 200\n";
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < 300; ++column)
            grid += QByteArray::number((row * column) % 251) + (column + 1 < 300 ? " " : "\n");
    }
    QFile text(path("grid.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(grid);
    text.close();
    QFile csv(path("table.png"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("1,2,3\n4,5,6\n");
    csv.close();
    ASSERT_TRUE(MediaFixtures::writePdf(path("page.jpg")));
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("photo.jpg"), 400, 300));
    tool.setReplaceOriginals(true);
    tool.setQuality(0.3);
    const QByteArray originals[] = {MediaFixtures::contents(path("grid.jpg")),
                                    MediaFixtures::contents(path("table.png")),
                                    MediaFixtures::contents(path("page.jpg"))};
    const QList<CompressResult> results = compress({"grid.jpg", "table.png", "page.jpg", "photo.jpg"});
    ASSERT_EQ(results.size(), 4);
    const char* names[] = {"grid.jpg", "table.png", "page.jpg"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(results[i].failed) << names[i];
        EXPECT_EQ(results[i].reason, "its bytes are no JPEG, PNG, WebP, TIFF, HEIF or GIF picture")
            << names[i];
        EXPECT_TRUE(MediaFixtures::contents(path(names[i])) == originals[i]) << names[i];
    }
    EXPECT_FALSE(results[3].failed);
    EXPECT_EQ(results[3].name, "photo.jpg");
    EXPECT_EQ(entries(), QStringList({"grid.jpg", "page.jpg", "photo.jpg", "table.png"}));
}

// An original that cannot be replaced (immutable, a symbolic link) keeps the copy beside it, and the row
// says why instead of counting a saving.
TEST_F(CompressOnTheEngineTest, AReplacementThatDidNotHappenIsNoSaving) {
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("immut.jpg"), 800, 600));
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("target.jpg"), 800, 600));
    ASSERT_TRUE(QFile::link(path("target.jpg"), path("link.jpg")));
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("fine.jpg"), 800, 600));
    const QByteArray immutable = MediaFixtures::contents(path("immut.jpg"));
    const QByteArray target = MediaFixtures::contents(path("target.jpg"));
    ASSERT_TRUE(MediaFixtures::setImmutable(path("immut.jpg"), true));
    tool.setReplaceOriginals(true);
    tool.setQuality(0.3);
    const QList<CompressResult> results = compress({"immut.jpg", "link.jpg", "fine.jpg"});
    ASSERT_TRUE(MediaFixtures::setImmutable(path("immut.jpg"), false));
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].name, "immut-1.jpg");
    EXPECT_EQ(results[0].note, "kept beside the original: immut.jpg is marked immutable");
    EXPECT_EQ(results[1].name, "link-1.jpg");
    EXPECT_EQ(results[1].note,
              "kept beside the original: link.jpg is a symbolic link, which is not replaced");
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(results[i].failed);
        EXPECT_EQ(results[i].savedPercent(), 0);
        EXPECT_EQ(results[i].savedBytes(), 0);
    }
    EXPECT_TRUE(MediaFixtures::contents(path("immut.jpg")) == immutable);
    EXPECT_TRUE(MediaFixtures::contents(path("target.jpg")) == target);
    EXPECT_TRUE(QFileInfo(path("link.jpg")).isSymLink());
    EXPECT_EQ(results[2].name, "fine.jpg");
    EXPECT_TRUE(results[2].note.isEmpty());
    EXPECT_EQ(tool.totalSavedBytes(), results[2].savedBytes());
    EXPECT_GT(results[2].savedBytes(), 0);
    EXPECT_EQ(entries(),
              QStringList({"fine.jpg", "immut-1.jpg", "immut.jpg", "link-1.jpg", "link.jpg", "target.jpg"}));
    EXPECT_TRUE(
        TempLogFolder::loggedText().contains("kept beside the original: immut.jpg is marked immutable"));
}

// Pictures that fail side by side each log libvips' text of their own, never another's or none.
TEST_F(CompressOnTheEngineTest, PicturesFailingAtOnceEachKeepTheirOwnReason) {
    ASSERT_TRUE(MediaFixtures::writeJpeg(path("whole.jpg"), 1600, 1200));
    QImage picture(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * y) % 256, x % 256, y % 256));
    ASSERT_TRUE(picture.save(path("whole.png"), "PNG"));
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        names << QString("cut%1.jpg").arg(i) << QString("cut%1.png").arg(i);
        ASSERT_TRUE(MediaFixtures::writeTruncated(path("whole.jpg"), path(names[names.size() - 2])));
        ASSERT_TRUE(MediaFixtures::writeTruncated(path("whole.png"), path(names.back())));
    }
    const QList<CompressResult> results = compress(names);
    ASSERT_EQ(results.size(), names.size());
    const QStringList lines = TempLogFolder::loggedText().split('\n', Qt::SkipEmptyParts);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString prefix = "written from " + path(name) + ": ";
        const auto line =
            std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(prefix); });
        ASSERT_NE(line, lines.end()) << TempLogFolder::loggedText().toStdString();
        const QString reason = line->mid(line->indexOf(prefix) + prefix.size());
        // A JPEG's decoder and a PNG's speak of their own format.
        const bool jpeg = name.endsWith(".jpg");
        EXPECT_TRUE(reason.contains(jpeg ? "Jpeg" : "png", Qt::CaseInsensitive)) << reason.toStdString();
        EXPECT_FALSE(reason.contains(jpeg ? "png" : "Jpeg", Qt::CaseInsensitive)) << reason.toStdString();
    }
}

// Out of room, the row says where: a full disk under the picture, or a temporary folder too small for
// a picture libvips decodes into it (above 100 MB of pixels), with the room it needs. The original stays.
TEST_F(CompressOnTheEngineTest, OutOfRoomTheRowSaysWhere) {
    SmallFileSystem disk(1024 * 1024);
    ASSERT_TRUE(disk.mounted()) << "cannot mount a tmpfs here: " << disk.error().toStdString();
    const QString photo = disk.path() + "/photo.png";
    QImage picture(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * y) % 256, (x + y) % 256, (x ^ y) % 256));
    ASSERT_TRUE(picture.save(photo, "PNG"));
    const QByteArray original = MediaFixtures::contents(photo);
    disk.fill();
    tool.add({QUrl::fromLocalFile(photo)});
    tool.start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tool.isWorking(); }, 60000));
    ASSERT_EQ(tool.results().size(), 1);
    EXPECT_TRUE(tool.results()[0].failed);
    EXPECT_EQ(tool.results()[0].reason, "the disk is full");
    EXPECT_TRUE(MediaFixtures::contents(photo) == original);
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList({".filler", "photo.png"}));

    // 7000 × 5000 RGB: 105 MB of pixels, in a temporary folder of 1 MB.
    disk.free();
    ASSERT_TRUE(QFile::remove(photo));
    QImage flat(7000, 5000, QImage::Format_RGB888);
    flat.fill(QColor(40, 120, 200));
    ASSERT_TRUE(flat.save(path("large.png")));
    const QByteArray large = MediaFixtures::contents(path("large.png"));
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(disk.path()));
    const QList<CompressResult> results = compress({"large.png"});
    qputenv("TMPDIR", temporary);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].failed);
    EXPECT_TRUE(results[0].reason.startsWith("the temporary folder " + disk.path() + " has "))
        << results[0].reason.toStdString();
    EXPECT_TRUE(results[0].reason.endsWith(
        ", and this picture needs " + QLocale().formattedDataSize(105'000'000, 1, QLocale::DataSizeSIFormat) +
        " there"))
        << results[0].reason.toStdString();
    EXPECT_TRUE(MediaFixtures::contents(path("large.png")) == large);
    EXPECT_EQ(entries(), QStringList{"large.png"});
}
