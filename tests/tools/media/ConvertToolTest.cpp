/*
 * Checks the convert tool at two levels. With a fake engine it covers the tool's own rules: which
 * format applies, how outputs are named, when jobs appear and what their details say. With the
 * real engine it converts sample files and inspects what was written, or that nothing was. Both
 * fixtures start a batch with convertAll, run the event loop until no job is running, and read
 * jobs(), where the newest is first; the name of an output is taken from the job's detail text.
 */
#include "tools/media/ConvertTool.h"

#include "platform/media/LoadedMediaEngine.h"
#include "support/FakeFilePicker.h"
#include "support/FakeMediaEngine.h"
#include "support/MediaFixtures.h"
#include "support/TempLogFolder.h"
#include "tools/media/FileSizeText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tool is declared last, so it is destroyed before the picker and the engine it was built on.
// It is held by pointer so that a test can destroy it in the middle of a conversion.
class ConvertToolTest : public ::testing::Test {
protected:
    QUrl file(const QString& name, qint64 bytes = 100) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(bytes, 'x'));
        return QUrl::fromLocalFile(out.fileName());
    }
    // Also true while there are no jobs at all, and a job appears only when its file starts. Waits
    // therefore pair this with the number of jobs they expect.
    bool allEnded() const {
        return std::none_of(tool->jobs().begin(), tool->jobs().end(),
                            [](const ConvertJob& job) { return job.status == JobStatus::running; });
    }
    // Converts one file at the current category and format; the output's name, empty when it failed.
    QString convertOne(const QUrl& url) {
        // convertAll may return before the job is listed. Waiting for the list to grow keeps an
        // earlier, finished job from being taken for this one.
        const qsizetype before = tool->jobs().size();
        tool->convertAll({url});
        EXPECT_TRUE(QTest::qWaitFor([&] { return tool->jobs().size() > before && allEnded(); }, 20000));
        const ConvertJob& job = tool->jobs().constFirst();
        // A finished job's detail reads like "→ clip.mp4 · …", and the second word is the name.
        // This works for names without spaces and for details that begin with the arrow, not for
        // one that begins with a note about frames.
        return job.status == JobStatus::done ? job.detail.section(' ', 1, 1) : QString();
    }

    QTemporaryDir dir;
    FakeFilePicker picker;
    FakeMediaEngine engine;
    std::unique_ptr<ConvertTool> tool = std::make_unique<ConvertTool>(picker, engine);
};

TEST_F(ConvertToolTest, CategoriesAndFormatsStartAtVideoMp4M4aPng) {
    EXPECT_EQ(tool->category(), ConvertTool::Category::video);
    EXPECT_EQ(tool->currentFormat(), "mp4");
    // Setting the value already in place gives no signal. The four counted at the end are the
    // change to mov and the three changes of category.
    QSignalSpy changed(tool.get(), &QuinbleTool::changed);
    tool->setCategory(ConvertTool::Category::video);
    tool->setVideoFormat("mp4");
    EXPECT_EQ(changed.count(), 0);
    tool->setVideoFormat("mov");
    tool->setCategory(ConvertTool::Category::audio);
    EXPECT_EQ(tool->currentFormat(), "m4a");
    tool->setCategory(ConvertTool::Category::image);
    EXPECT_EQ(tool->currentFormat(), "png");
    tool->setCategory(ConvertTool::Category::video);
    // Each category remembers its own format: going through audio and image leaves the mov chosen
    // before in place.
    EXPECT_EQ(tool->currentFormat(), "mov");
    EXPECT_EQ(changed.count(), 4);
    // The stored name is matched with its capital letter; another spelling gives no category
    // instead of a default.
    EXPECT_EQ(ConvertTool::categoryFromRawValue("Audio"), ConvertTool::Category::audio);
    EXPECT_EQ(ConvertTool::categoryFromRawValue("audio"), std::nullopt);
}

TEST_F(ConvertToolTest, TheChooserOffersTheCategorysTypesAndItsFilesAreConverted) {
    picker.answer = {file("a.png"), file("b.png")};
    tool->setCategory(ConvertTool::Category::image);
    tool->chooseFiles();
    EXPECT_EQ(picker.lastMimeTypes, QStringList{"image/*"});
    ASSERT_TRUE(QTest::qWaitFor([this] { return tool->jobs().size() == 2 && allEnded(); }, 20000));
    // An empty answer is what a cancelled chooser gives: the types are asked for, but no job is
    // added to the two there are.
    picker.answer = {};
    tool->setCategory(ConvertTool::Category::audio);
    tool->chooseFiles();
    EXPECT_EQ(picker.lastMimeTypes, QStringList{"audio/*"});
    EXPECT_EQ(tool->jobs().size(), 2);
}

// The cases share one folder and their outputs stay in it, so the order of the rows matters.
// "clip-1.mov" avoids the source, and "clip-1.mp4" and "clip-1.png" avoid the outputs of earlier
// rows. An unknown video format falls back to MP4 and an unknown image format to PNG, while an
// unknown audio format, here "WAV" in capitals, fails.
TEST_F(ConvertToolTest, EachFormatIsWrittenInItsContainerUnderItsExtension) {
    const struct {
        ConvertTool::Category category;
        const char* format;
        const char* output;
        std::optional<Container> container;
        const char* imageType;
    } cases[] = {
        {ConvertTool::Category::video, "mp4", "clip.mp4", Container::mp4, ""},
        {ConvertTool::Category::video, "mov", "clip-1.mov", Container::mov, ""},
        {ConvertTool::Category::video, "m4v", "clip.m4v", Container::mp4, ""},
        {ConvertTool::Category::video, "webm", "clip-1.mp4", Container::mp4, ""},
        {ConvertTool::Category::audio, "m4a", "clip.m4a", Container::m4a, ""},
        {ConvertTool::Category::audio, "wav", "clip.wav", Container::wav, ""},
        {ConvertTool::Category::audio, "aiff", "clip.aiff", Container::aiff, ""},
        {ConvertTool::Category::audio, "caf", "clip.caf", Container::caf, ""},
        {ConvertTool::Category::audio, "WAV", "", std::nullopt, ""},
        {ConvertTool::Category::image, "png", "clip.png", std::nullopt, "image/png"},
        {ConvertTool::Category::image, "jpeg", "clip.jpg", std::nullopt, "image/jpeg"},
        {ConvertTool::Category::image, "heic", "clip.heic", std::nullopt, "image/heif"},
        {ConvertTool::Category::image, "tiff", "clip.tiff", std::nullopt, "image/tiff"},
        {ConvertTool::Category::image, "gif", "clip-1.png", std::nullopt, "image/png"},
    };
    const QUrl source = file("clip.mov");
    for (const auto& c : cases) {
        tool->setCategory(c.category);
        // All three formats are set to the same text, and the category decides which of them
        // counts.
        tool->setVideoFormat(c.format);
        tool->setAudioFormat(c.format);
        tool->setImageFormat(c.format);
        const qsizetype callsBefore = engine.calls().size();
        EXPECT_EQ(convertOne(source), c.output) << c.format;
        if (!*c.output) {
            EXPECT_EQ(engine.calls().size(), callsBefore) << c.format; // refused before the engine
            continue;
        }
        const FakeMediaEngine::Call call = engine.calls().constLast();
        if (c.category == ConvertTool::Category::image) {
            EXPECT_EQ(call.image.type, c.imageType) << c.format;
            // Pictures are converted with fixed settings, whatever the compress page is set to:
            // quality 0.9, metadata stripped and no maximum size passed on.
            EXPECT_EQ(call.image.quality, 0.9);
            EXPECT_TRUE(call.image.strip);
            EXPECT_EQ(call.image.maxPixelSize, 0);
        } else {
            EXPECT_EQ(call.container, *c.container) << c.format;
        }
        if (c.category == ConvertTool::Category::video) {
            // A movie is tried with the one preset for the highest quality, with no lesser one to
            // fall back on.
            EXPECT_EQ(call.presets, QList<ExportPreset>{ExportPreset::highestQuality});
        }
    }
}

// Three files in one batch, the middle one failing: the batch goes on after it, and each job keeps
// its own outcome.
TEST_F(ConvertToolTest, JobsAppearNewestFirstWithTheirSizes) {
    engine.setOutputBytes(QByteArray(2500, 'y'));
    engine.failFor("bad.png", MediaConverter::Failure::of(MediaConverter::ConvertError::unreadable));
    tool->setCategory(ConvertTool::Category::image);
    engine.hold();
    tool->convertAll({file("first.png", 1200), file("bad.png"), file("last.png", 900)});
    ASSERT_TRUE(QTest::qWaitFor([this] { return engine.calls().size() == 1; }, 20000));
    // With the engine held on the first file, the other two have no job yet: a batch converts one
    // file at a time and lists each as it starts.
    ASSERT_EQ(tool->jobs().size(), 1);
    EXPECT_EQ(tool->jobs()[0].status, JobStatus::running);
    EXPECT_EQ(tool->jobs()[0].detail, "Converting…");
    engine.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return tool->jobs().size() == 3 && allEnded(); }, 20000));
    const QList<ConvertJob>& jobs = tool->jobs();
    // The last file started is at the front. Its own name is taken by the source, so the output is
    // last-1.png, and the detail gives the new size before the old one.
    EXPECT_EQ(jobs[0].name, "last.png");
    EXPECT_EQ(jobs[0].status, JobStatus::done);
    EXPECT_EQ(jobs[0].detail, "→ last-1.png · " + fileSizeText(2500) + " (was " + fileSizeText(900) + ")");
    EXPECT_EQ(jobs[1].name, "bad.png");
    EXPECT_EQ(jobs[1].status, JobStatus::failed);
    EXPECT_EQ(jobs[1].detail, "Couldn’t convert");
    EXPECT_EQ(jobs[2].name, "first.png");
    EXPECT_EQ(jobs[2].status, JobStatus::done);
}

TEST_F(ConvertToolTest, TheCategoryIsReadWhenEachFileStarts) {
    engine.hold();
    tool->convertAll({file("a.mov"), file("b.mov")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return engine.calls().size() == 1; }, 20000));
    // a.mov is already in the engine as a movie, and this change does not touch it. b.mov has not
    // started, so it will be converted as a picture.
    tool->setCategory(ConvertTool::Category::image);
    // A second batch runs beside the first.
    tool->setImageFormat("jpeg");
    tool->convertAll({file("c.png")});
    engine.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return tool->jobs().size() == 3 && allEnded(); }, 20000));
    const QList<FakeMediaEngine::Call> calls = engine.calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].kind, FakeMediaEngine::Kind::video);
    // b.mov and c.png belong to different batches, so either may come first. The checks hold both
    // ways, since the category and the JPEG format were set before the release.
    EXPECT_EQ(calls[1].kind, FakeMediaEngine::Kind::image);
    EXPECT_EQ(calls[2].kind, FakeMediaEngine::Kind::image);
    EXPECT_EQ(calls[2].image.type, "image/jpeg");
}

TEST_F(ConvertToolTest, AToolGoneDuringAConversionLeavesNothingBehind) {
    engine.hold();
    tool->convertAll({file("a.mov"), file("b.mov")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return engine.calls().size() == 1; }, 20000));
    // The first file is still held in the engine at this point and the second is waiting, so the
    // tool has to end both by itself.
    tool.reset();
    QTest::qWait(50);
    // Just the two sources remain. Hidden files are listed too, so a partly written output under a
    // dotted name would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The tool on the real engine, on samples made once.
class ConvertOnTheEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        samples = new QTemporaryDir;
        ASSERT_TRUE(MediaFixtures::writeVideo(samples->filePath("clip.mov")));
        ASSERT_TRUE(MediaFixtures::writeWav(samples->filePath("tone.wav"), 0.5));
        // Stored as 200 × 100 with orientation 6, which asks for a quarter turn: shown upright,
        // the picture is 100 × 200.
        ASSERT_TRUE(MediaFixtures::writeJpeg(samples->filePath("turned.jpg"), 200, 100, 6));
        ASSERT_TRUE(MediaFixtures::writeCorrupt(samples->filePath("corrupt.jpg")));
    }
    static void TearDownTestSuite() { delete samples; }

    // Outputs are written beside their source, so converting a sample in place would leave files
    // behind for later tests. The copy keeps the name, from which the output's name follows.
    QUrl copy(const QString& name) {
        EXPECT_TRUE(QFile::copy(samples->filePath(name), dir.filePath(name)));
        return QUrl::fromLocalFile(dir.filePath(name));
    }
    // Waits for as many new jobs as there are files, since they are listed one after another, and
    // for none to be running. The result holds the jobs of earlier calls as well; the newest is at
    // 0, so the files of one batch come back in reverse.
    QList<ConvertJob> convert(const QList<QUrl>& urls) {
        const qsizetype expected = tool.jobs().size() + urls.size();
        tool.convertAll(urls);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return tool.jobs().size() == expected &&
                       std::none_of(tool.jobs().begin(), tool.jobs().end(),
                                    [](const ConvertJob& job) { return job.status == JobStatus::running; });
            },
            60000));
        return tool.jobs();
    }
    // Meant for a finished job whose source lies in `dir` and whose detail begins with the arrow.
    QString output(const ConvertJob& job) const { return dir.filePath(job.detail.section(' ', 1, 1)); }
    // The brand an MPEG-4 family file names in its first box: "isom" from the MP4 muxer, "qt  " from MOV.
    QByteArray brand(const QString& path) const {
        QFile file(path);
        // The first four bytes are the length of the box and are skipped; what is left is "ftyp"
        // and the four letters of the brand, as in "ftypisom". A file that cannot be opened gives
        // an empty result, which matches no expected brand.
        return file.open(QIODevice::ReadOnly) ? file.read(12).mid(4) : QByteArray();
    }

    static inline QTemporaryDir* samples = nullptr;
    TempLogFolder logs;
    QTemporaryDir dir;
    FakeFilePicker picker;
    LoadedMediaEngine engine;
    ConvertTool tool{picker, engine};
};

// An extension proves nothing about the bytes, so each output is identified by its content. The
// brand separates MP4, MOV and M4A, which share one box structure.
TEST_F(ConvertOnTheEngineTest, EachFormatIsTheFileItsExtensionPromises) {
    const struct {
        ConvertTool::Category category;
        const char* source;
        const char* format;
        const char* output;
        const char* kind; // the MPEG-4 brand, the demuxer or the image loader
    } cases[] = {
        {ConvertTool::Category::video, "clip.mov", "mp4", "clip.mp4", "ftypisom"},
        {ConvertTool::Category::video, "clip.mov", "mov", "clip-1.mov", "ftypqt  "},
        {ConvertTool::Category::video, "clip.mov", "m4v", "clip.m4v", "ftypisom"},
        {ConvertTool::Category::audio, "tone.wav", "m4a", "tone.m4a", "ftypM4A "},
        {ConvertTool::Category::audio, "tone.wav", "wav", "tone-1.wav", "wav"},
        {ConvertTool::Category::audio, "tone.wav", "aiff", "tone.aiff", "aiff"},
        {ConvertTool::Category::audio, "tone.wav", "caf", "tone.caf", "caf"},
        {ConvertTool::Category::image, "turned.jpg", "png", "turned.png", "pngload"},
        {ConvertTool::Category::image, "turned.jpg", "jpeg", "turned-1.jpg", "jpegload"},
        {ConvertTool::Category::image, "turned.jpg", "heic", "turned.heic", "heifload"},
        {ConvertTool::Category::image, "turned.jpg", "tiff", "turned.tiff", "tiffload"},
    };
    // All sources are in place before the first conversion, so each format that equals its
    // source's type gets a numbered name: clip-1.mov, tone-1.wav and turned-1.jpg.
    for (const char* name : {"clip.mov", "tone.wav", "turned.jpg"})
        copy(name);
    for (const auto& c : cases) {
        tool.setCategory(c.category);
        tool.setVideoFormat(c.format);
        tool.setAudioFormat(c.format);
        tool.setImageFormat(c.format);
        const QList<ConvertJob> jobs = convert({QUrl::fromLocalFile(dir.filePath(c.source))});
        ASSERT_EQ(jobs[0].status, JobStatus::done) << c.format;
        const QString out = output(jobs[0]);
        EXPECT_EQ(QFileInfo(out).fileName(), c.output);
        const QByteArray kind(c.kind);
        // M4A is in the audio category but has a brand, so it is checked here; the next branch is
        // left with wav, aiff and caf, which are told apart by their demuxer.
        if (kind.startsWith("ftyp")) {
            EXPECT_EQ(brand(out).left(8), kind) << c.format;
            EXPECT_TRUE(MediaFixtures::inspectMedia(out)) << c.format;
        } else if (c.category == ConvertTool::Category::audio) {
            const std::optional<MediaFixtures::MediaInfo> info = MediaFixtures::inspectMedia(out);
            ASSERT_TRUE(info) << c.format;
            EXPECT_EQ(info->format, c.kind);
        } else {
            // Converted photos keep no metadata and are turned upright: 100 × 200.
            const std::optional<MediaFixtures::ImageInfo> info = MediaFixtures::inspectImage(out);
            ASSERT_TRUE(info) << c.format;
            EXPECT_EQ(info->loader, c.kind);
            EXPECT_EQ(info->width, 100) << c.format;
            EXPECT_EQ(info->height, 200) << c.format;
            EXPECT_FALSE(info->exif) << c.format;
        }
    }
}

TEST_F(ConvertOnTheEngineTest, ACorruptFileFailsAndTheNextConverts) {
    tool.setCategory(ConvertTool::Category::image);
    // The corrupt file is first in the batch and so ends up at index 1, behind the picture
    // converted after it.
    const QList<ConvertJob> jobs = convert({copy("corrupt.jpg"), copy("turned.jpg")});
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[1].name, "corrupt.jpg");
    EXPECT_EQ(jobs[1].status, JobStatus::failed);
    EXPECT_EQ(jobs[1].detail,
              "Couldn’t convert: its bytes are no JPEG, PNG, WebP, TIFF, HEIF or GIF picture");
    EXPECT_EQ(jobs[0].name, "turned.jpg");
    EXPECT_EQ(jobs[0].status, JobStatus::done);
    // The one new file is turned.png: the failure left neither an output nor a temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"corrupt.jpg", "turned.jpg", "turned.png"}));
}

// A camera raw converts to no picture of its preview, and neither does a text of numbers named .jpg.
TEST_F(ConvertOnTheEngineTest, ARawOrATextFailsWithTheReasonAndNothingIsWritten) {
    tool.setCategory(ConvertTool::Category::image);
    const MediaFixtures::TiffPicture sensor{4000, 3000, 1, 16, 0, {}};
    // The picture at the front of the file is a 160 × 120 preview, with the 4000 × 3000 sensor
    // data nested under it. A loader that takes the first picture it finds would turn the preview
    // into an output that looks like a success.
    ASSERT_TRUE(MediaFixtures::writeTiff(
        dir.filePath("DSC_0042.NEF"), {{{160, 120, 3, 8, 1, {sensor}}}, "NIKON CORPORATION", false, false}));
    QFile grid(dir.filePath("grid.jpg"));
    ASSERT_TRUE(grid.open(QIODevice::WriteOnly));
    // A line with width and height followed by rows of numbers is a text matrix, which libvips can
    // load as an image. The refusal must therefore come from the bytes, not from a loader giving
    // up.
    grid.write("3 2\n1 2 3\n4 5 6\n");
    // Closing writes out the buffered text, so the conversion finds it complete.
    grid.close();
    const QList<ConvertJob> jobs = convert(
        {QUrl::fromLocalFile(dir.filePath("DSC_0042.NEF")), QUrl::fromLocalFile(dir.filePath("grid.jpg"))});
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[1].detail, "Couldn’t convert: it is a camera raw, which libvips here can’t develop");
    EXPECT_EQ(jobs[0].detail,
              "Couldn’t convert: its bytes are no JPEG, PNG, WebP, TIFF, HEIF or GIF picture");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"DSC_0042.NEF", "grid.jpg"}));
}

// A picture named like a movie would become a one-frame movie, a movie named like a picture fails as
// unreadable: each is refused with the reason, and nothing is written.
TEST_F(ConvertOnTheEngineTest, AFileWhoseBytesAreNotOfTheCategoryIsRefusedWithTheReason) {
    // The log is read at the end of the test, so its folder is made before anything is converted.
    QDir().mkpath(logs.folder());
    // Each sample is copied under a name of another kind, so the name and the bytes disagree and
    // the reason shown has to come from the bytes.
    QFile::copy(samples->filePath("turned.jpg"), dir.filePath("clip.mp4"));
    QFile::copy(samples->filePath("turned.jpg"), dir.filePath("tune.m4a"));
    QFile::copy(samples->filePath("clip.mov"), dir.filePath("photo.png"));
    QFile::copy(samples->filePath("tone.wav"), dir.filePath("shot.jpg"));
    const struct {
        ConvertTool::Category category;
        const char* name;
        const char* detail;
    } cases[] = {
        {ConvertTool::Category::video, "clip.mp4", "Couldn’t convert: it holds a picture, not a movie"},
        {ConvertTool::Category::audio, "tune.m4a", "Couldn’t convert: it holds a picture, not sound"},
        {ConvertTool::Category::image, "photo.png", "Couldn’t convert: it holds a movie, not a picture"},
        {ConvertTool::Category::image, "shot.jpg", "Couldn’t convert: it holds sound, not a picture"},
    };
    for (const auto& c : cases) {
        tool.setCategory(c.category);
        const QList<ConvertJob> jobs = convert({QUrl::fromLocalFile(dir.filePath(c.name))});
        EXPECT_EQ(jobs[0].status, JobStatus::failed) << c.name;
        EXPECT_EQ(jobs[0].detail, c.detail);
    }
    // The folder holds the four sources and nothing else, hidden files included.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"clip.mp4", "photo.png", "shot.jpg", "tune.m4a"}));
    // The log names the type that was not written, the source and the reason, and does so once:
    // neither a missing nor a repeated entry passes.
    EXPECT_EQ(TempLogFolder::loggedText().count("[ERROR] Media: no mp4 written from " +
                                                dir.filePath("clip.mp4") +
                                                ": it holds a picture, not a movie"),
              1);
}

// A type of one image gets an animation's first frame, in a new file beside it, and the job says so;
// a type of many pages gets every frame.
TEST_F(ConvertOnTheEngineTest, AnAnimationKeepsItsFramesWhereTheTypeHoldsThemAndSaysWhenNot) {
    const struct {
        const char* format;
        const char* output;
        int pages;
    } cases[] = {
        {"jpeg", "anim.jpg", 1}, {"png", "anim.png", 1}, {"tiff", "anim.tiff", 5}, {"heic", "anim.heic", 5}};
    ASSERT_TRUE(MediaFixtures::writeAnimation(dir.filePath("anim.gif"), 5, 64, 48));
    // Kept to compare after each conversion, since the source must stay byte for byte as it was,
    // also where frames are lost.
    const QByteArray original = MediaFixtures::contents(dir.filePath("anim.gif"));
    tool.setCategory(ConvertTool::Category::image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        tool.setImageFormat(c.format);
        const QList<ConvertJob> jobs = convert({QUrl::fromLocalFile(dir.filePath("anim.gif"))});
        ASSERT_EQ(jobs[0].status, JobStatus::done);
        const QString done = QStringLiteral("→ %1 · ").arg(c.output);
        // The note stands before the arrow just where one of the five frames was kept. The text
        // compared ends before the sizes, which depend on the encoder.
        EXPECT_TRUE(jobs[0].detail.startsWith(c.pages == 1 ? "Only the first frame kept " + done : done))
            << jobs[0].detail.toStdString();
        const std::optional<MediaFixtures::PictureHeader> header =
            MediaFixtures::vipsHeader(dir.filePath(c.output));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->pages, c.pages);
        // The height of one page shows that the frames are still separate. Five frames joined into
        // one tall picture would be 5 × 48 = 240 high.
        EXPECT_EQ(header->pageHeight, 48);
        EXPECT_EQ(MediaFixtures::contents(dir.filePath("anim.gif")), original);
    }
    // An animated PNG, of which libvips reads the first frame alone, says so too.
    ASSERT_TRUE(MediaFixtures::writeAnimatedPng(dir.filePath("apng.png"), 4));
    tool.setImageFormat("jpeg");
    // The animated PNG has four frames, so the note has to come from the file itself and not from
    // the page count libvips reports.
    EXPECT_TRUE(convert({QUrl::fromLocalFile(dir.filePath("apng.png"))})[0].detail.startsWith(
        "Only the first frame kept → apng.jpg · "));
    // A picture of one frame has nothing to say.
    tool.setImageFormat("png");
    EXPECT_TRUE(convert({copy("turned.jpg")})[0].detail.startsWith("→ turned.png · "));
}

// Converted into each movie format, a movie keeps every track with its details, or fails with the
// reason shown and leaves nothing beside it.
TEST_F(ConvertOnTheEngineTest, AMovieKeepsEveryTrackOrSaysWhyNot) {
    // MOV appears twice because the commentary alone decides: without it the movie converts, with
    // it the track's mark cannot be kept and the conversion fails instead of dropping it. MP4 and
    // M4V keep the mark.
    const struct {
        const char* format;
        bool commentary;
        const char* output; // empty: fails with `detail`
        const char* detail;
    } cases[] = {
        {"mp4", true, "movie.mp4", ""},
        {"m4v", true, "movie.m4v", ""},
        {"mov", false, "movie.mov", ""},
        {"mov", true, "", "Couldn’t convert: MOV can’t mark track 3 as “comment”"},
    };
    tool.setCategory(ConvertTool::Category::video);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.commentary ? " with a commentary" : ""));
        // A folder for each case keeps the output names free of numbers and lets the failing case
        // list exactly what is left.
        QTemporaryDir folder;
        const QString source = folder.filePath("movie.mkv");
        ASSERT_TRUE(MediaFixtures::writeMultiTrackMovie(source, "srt", c.commentary));
        tool.setVideoFormat(c.format);
        const QList<ConvertJob> jobs = convert({QUrl::fromLocalFile(source)});
        if (*c.output) {
            ASSERT_EQ(jobs[0].status, JobStatus::done) << jobs[0].detail.toStdString();
            // The helper describes what is missing, so comparing its text with an empty one prints
            // the lost track or detail when the test fails.
            EXPECT_EQ(MediaFixtures::missingFromMultiTrackMovie(folder.filePath(c.output), c.commentary)
                          .toStdString(),
                      "");
        } else {
            EXPECT_EQ(jobs[0].status, JobStatus::failed);
            EXPECT_EQ(jobs[0].detail, c.detail);
            // The source stands alone: no half-written movie.mov, hidden or not, is left beside
            // it.
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"movie.mkv"});
        }
    }
}

// To M4A every audio track goes along with its language and title; a WAVE file holds one, so a movie
// with two fails with the reason.
TEST_F(ConvertOnTheEngineTest, EveryAudioTrackOrAReason) {
    // The movie has video and subtitles as well as its two audio tracks, so the conversion also
    // has to leave the right things out.
    ASSERT_TRUE(MediaFixtures::writeMultiTrackMovie(dir.filePath("movie.mp4"), "mov_text"));
    tool.setCategory(ConvertTool::Category::audio);
    tool.setAudioFormat("m4a");
    const ConvertJob m4a = convert({QUrl::fromLocalFile(dir.filePath("movie.mp4"))})[0];
    ASSERT_EQ(m4a.status, JobStatus::done) << m4a.detail.toStdString();
    QStringList tracks;
    // Streams of type "data" are skipped, but video and subtitles would be listed, so the two
    // expected entries also prove that neither came along. The title of a track is read from
    // handler_name.
    for (const QJsonValue& stream : MediaFixtures::ffprobe(dir.filePath("movie.m4a"))["streams"].toArray())
        if (stream["codec_type"] != "data")
            tracks << stream["codec_type"].toString() + ' ' + stream["tags"]["language"].toString() + ' ' +
                          stream["tags"]["handler_name"].toString();
    EXPECT_EQ(tracks, QStringList({"audio eng SoundHandler", "audio fre Commentary"}));

    // The same movie is used again, so the failure comes from the format: the two tracks M4A took
    // are one more than WAV can hold.
    tool.setAudioFormat("wav");
    const QList<ConvertJob> jobs = convert({QUrl::fromLocalFile(dir.filePath("movie.mp4"))});
    EXPECT_EQ(jobs[0].status, JobStatus::failed);
    EXPECT_EQ(jobs[0].detail, "Couldn’t convert: WAV holds one audio track, not 2");
    // Refusing is preferred to writing the first track alone, so no movie.wav may exist.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("movie.wav")));
}

} // namespace
