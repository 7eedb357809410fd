/*
 * Runs the media engine on real files: small sample movies, sounds and pictures are made once,
 * copies are converted, and the outputs are inspected or shown to be absent. A job goes through
 * MediaConverter to a MediaWorker, which uses the engine and reports a Result to a callback run by
 * the test's event loop; wait() turns that into a return value. Outputs are written beside the
 * source under a free name. Since each test has its own folder, a listing of it reveals any
 * leftover output, reservation or temporary file.
 */
#include "platform/media/engine/LinuxMediaEngine.h"
#include "platform/media/MediaConverter.h"
#include "platform/media/MediaWorker.h"
#include "support/MediaFixtures.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

// Declared by hand because only this one function is called directly. It needs C linkage, or the
// linker would look for a C++ name that libavcodec does not have.
extern "C" const AVCodec* avcodec_find_encoder_by_name(const char* name);

using namespace MediaConverter;

namespace {

// Stands in for the engine's encoder lookup: it hides libx265 and passes other names on, so the
// engine behaves as on a system without the HEVC encoder.
const AVCodec* withoutX265(const char* name) {
    return std::strcmp(name, "libx265") == 0 ? nullptr : avcodec_find_encoder_by_name(name);
}
const AVCodec* noEncoders(const char*) {
    return nullptr;
}

// Every name in the folder, hidden ones too, for readable comparisons.
std::string entries(const QString& folder) {
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '))
        .toStdString();
}

// Sample media made once; every test copies what it needs into a folder of its own.
class MediaEngineTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The truncated movie is cut from clip.mp4, so that
    // file has to be written before it.
    static void SetUpTestSuite() {
        samples = new QTemporaryDir;
        ASSERT_TRUE(MediaFixtures::writeVideo(sample("clip.mov")));
        ASSERT_TRUE(MediaFixtures::writeVideo(sample("clip.mp4")));
        ASSERT_TRUE(MediaFixtures::writeVideo(sample("wide.mov"), 1280, 720));
        ASSERT_TRUE(MediaFixtures::writeJpeg(sample("turned.jpg"), 400, 300, 6));
        ASSERT_TRUE(MediaFixtures::writeWav(sample("tone.wav"), 0.5));
        ASSERT_TRUE(MediaFixtures::writeWav(sample("empty.wav"), 0));
        ASSERT_TRUE(MediaFixtures::writeCorrupt(sample("corrupt.mov")));
        ASSERT_TRUE(MediaFixtures::writeTruncated(sample("clip.mp4"), sample("truncated.mp4")));
    }
    static void TearDownTestSuite() { delete samples; }
    static QString sample(const char* name) { return samples->filePath(QLatin1String(name)); }

    // Copies a sample into this test's own folder under the same name, so conversions cannot touch
    // the shared samples. It checks with EXPECT because an ASSERT can't be used in a function that
    // returns a value.
    QString copy(const char* name) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(QFile::copy(sample(name), path));
        return path;
    }
    // Starts a job and turns the event loop until its callback has delivered a Result, for two
    // minutes at most. On a timeout it records a test failure and returns a failed Result, so
    // callers need not handle a missing one.
    Result wait(const std::function<void(Done)>& start) {
        std::optional<Result> result;
        start([&](const Result& r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 120000));
        return result.value_or(Result{{}, Failure::library(QStringLiteral("timed out")), false});
    }
    // Takes the worker as a parameter, unlike audio() and image(), so that tests can pass one
    // whose engine lacks encoders.
    Result video(MediaWorker& worker, const QString& source, VideoQuality quality) {
        return wait([&](Done done) {
            convertVideo(
                worker, source, quality, &context, [](double) {}, done);
        });
    }
    Result audio(const QString& source, const char* format) {
        return wait([&](Done done) { convertAudio(worker, source, QLatin1String(format), &context, done); });
    }
    Result image(const QString& source, const char* ext, ImageRequest request) {
        return wait(
            [&](Done done) { reencodeImage(worker, source, QLatin1String(ext), request, &context, done); });
    }

    static inline QTemporaryDir* samples = nullptr;
    // Members are destroyed in reverse order: the worker goes first, while the engine, the
    // callbacks' context and the folder its job may be writing to still exist.
    QTemporaryDir dir;
    QObject context;
    LinuxMediaEngine engine{nullptr};
    MediaWorker worker{engine};
};

// Returns the first stream of the given type, or nullptr if there is none. The pointer leads into
// info, which therefore has to outlive it.
const MediaFixtures::StreamInfo* streamOf(const MediaFixtures::MediaInfo& info, const char* type) {
    for (const auto& stream : info.streams)
        if (stream.type == QLatin1String(type))
            return &stream;
    return nullptr;
}

// Checks the samples themselves, so that a fault in making them shows here and not as a puzzling
// failure of the engine.
TEST_F(MediaEngineTest, FixturesHoldWhatTheTestsNeed) {
    const auto clip = MediaFixtures::inspectMedia(sample("clip.mov"));
    ASSERT_TRUE(clip);
    ASSERT_TRUE(streamOf(*clip, "video") && streamOf(*clip, "audio"));
    EXPECT_EQ(streamOf(*clip, "audio")->codec, QStringLiteral("aac"));
    const auto turned = MediaFixtures::inspectImage(sample("turned.jpg"));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->orientation, 6);
    EXPECT_EQ(turned->width, 400);
    EXPECT_FALSE(MediaFixtures::inspectMedia(sample("corrupt.mov")));
}

// Per quality on a 1280 × 720 source: container, codec, picture size; the remux keeps every packet.
TEST_F(MediaEngineTest, EachQualityWritesItsContainerCodecAndSize) {
    struct Row {
        VideoQuality quality;
        const char* name;
        const char* codec;
        int width;
        int height;
    };
    // The order of the rows matters, as all of them write into one folder. The lossless remux
    // wants wide.mov, which the source holds, and becomes wide-1.mov; the first MP4 takes
    // wide.mp4, and the later ones get -1, -2 and -3. The small preset brings 1280 × 720 down to
    // 960 × 540, three quarters of each side.
    const QList<Row> rows{
        {VideoQuality::lossless, "wide-1.mov", "h264", 1280, 720},
        {VideoQuality::maximum, "wide.mp4", "hevc", 1280, 720},
        {VideoQuality::high, "wide-1.mp4", "hevc", 1280, 720},
        {VideoQuality::medium, "wide-2.mp4", "h264", 1280, 720},
        {VideoQuality::small, "wide-3.mp4", "h264", 960, 540},
    };
    const QString source = copy("wide.mov");
    const auto original = MediaFixtures::inspectMedia(source);
    ASSERT_TRUE(original);
    for (const Row& row : rows) {
        const Result result = video(worker, source, row.quality);
        // The text after << is evaluated only when the assertion fails, so result.failure is read
        // only when the job has failed.
        ASSERT_TRUE(result.ok()) << row.name << " " << result.failure->message.toStdString();
        EXPECT_EQ(QFileInfo(result.output).fileName(), QLatin1String(row.name));
        const auto info = MediaFixtures::inspectMedia(result.output);
        ASSERT_TRUE(info);
        const auto* picture = streamOf(*info, "video");
        const auto* sound = streamOf(*info, "audio");
        ASSERT_TRUE(picture && sound) << row.name;
        EXPECT_EQ(picture->codec, QLatin1String(row.codec)) << row.name;
        EXPECT_EQ(picture->width, row.width) << row.name;
        EXPECT_EQ(picture->height, row.height) << row.name;
        EXPECT_EQ(sound->codec, QStringLiteral("aac"));
        // The AAC track is copied, not encoded again.
        EXPECT_EQ(sound->packets, streamOf(*original, "audio")->packets) << row.name;
        if (row.quality == VideoQuality::lossless) {
            EXPECT_EQ(picture->packets, streamOf(*original, "video")->packets);
        }
        // HEVC in an MP4 may be tagged hev1 or hvc1, and Apple's players accept only hvc1.
        if (QLatin1String(row.codec) == QLatin1String("hevc")) {
            EXPECT_EQ(picture->tag, QStringLiteral("hvc1"));
        }
    }
}

TEST_F(MediaEngineTest, WithoutTheHevcEncoderTheNextPresetIsUsed) {
    LinuxMediaEngine limited(nullptr, &withoutX265);
    MediaWorker limitedWorker(limited);
    const QString source = copy("clip.mov");
    // Both presets give HEVC in the table above. Without its encoder they must still succeed with
    // H.264 instead of reporting a failure.
    for (VideoQuality quality : {VideoQuality::maximum, VideoQuality::high}) {
        const Result result = video(limitedWorker, source, quality);
        ASSERT_TRUE(result.ok());
        const auto info = MediaFixtures::inspectMedia(result.output);
        ASSERT_TRUE(info && streamOf(*info, "video"));
        EXPECT_EQ(streamOf(*info, "video")->codec, QStringLiteral("h264"));
        EXPECT_EQ(streamOf(*info, "video")->width, 320);
    }
}

TEST_F(MediaEngineTest, NoEncoderAtAllFailsExportFailedWithNothingWritten) {
    LinuxMediaEngine none(nullptr, &noEncoders);
    MediaWorker noneWorker(none);
    const QString source = copy("clip.mov");
    // Lossless is not in this list: it copies the packets and needs no encoder.
    for (VideoQuality quality : {VideoQuality::maximum, VideoQuality::high, VideoQuality::small}) {
        const Result result = video(noneWorker, source, quality);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure->error, ConvertError::exportFailed);
    }
    // Only the source may be left. The name reserved for the output has to be given back when no
    // encoder is found.
    EXPECT_EQ(entries(dir.path()), "clip.mov");
}

TEST_F(MediaEngineTest, CorruptAndTruncatedSourcesLeaveNoFile) {
    const QString corrupt = copy("corrupt.mov");
    const QString truncated = copy("truncated.mp4");
    // Each source goes through four ways of converting: encoding and remuxing a movie, then
    // writing its sound as AAC and as PCM. A truncated file may open well and fail only midway,
    // after output has been written.
    for (const QString& source : {corrupt, truncated}) {
        EXPECT_FALSE(video(worker, source, VideoQuality::high).ok());
        EXPECT_FALSE(video(worker, source, VideoQuality::lossless).ok());
        EXPECT_FALSE(audio(source, "m4a").ok());
        EXPECT_FALSE(audio(source, "wav").ok());
    }
    EXPECT_EQ(entries(dir.path()), "corrupt.mov truncated.mp4");
}

// A quit in the middle: the worker raises the cancel flag and waits; neither the output, its
// reservation nor the hidden temporary file stays.
TEST_F(MediaEngineTest, ACancelledExportLeavesNoFile) {
    const QString source = copy("wide.mov");
    bool called = false;
    // Atomic so that the progress callback may write it from whichever thread calls it.
    std::atomic<double> reached{0};
    {
        MediaWorker quitting(engine);
        convertVideo(
            quitting, source, VideoQuality::maximum, &context, [&](double f) { reached = f; },
            [&](const Result&) { called = true; });
        // Any change in the listing shows that the export has begun to write. Leaving the block
        // then destroys the worker in the middle of the job.
        ASSERT_TRUE(QTest::qWaitFor([&] { return entries(dir.path()) != "wide.mov"; }, 20000));
    }
    // Turns the event loop for a while, so that a result posted in spite of the quit would run and
    // set called.
    QTest::qWait(100);
    EXPECT_FALSE(called);
    // Progress below 1.0 shows that the export was really cut short; a finished one would not have
    // tested the cancelling.
    EXPECT_LT(reached.load(), 1.0);
    EXPECT_EQ(entries(dir.path()), "wide.mov");
}

TEST_F(MediaEngineTest, TwoExportsOfOneSourceAtOnceTakeTwoNames) {
    const QString source = copy("clip.mov");
    std::optional<Result> first;
    std::optional<Result> second;
    convertVideo(worker, source, VideoQuality::small, &context, {}, [&](const Result& r) { first = r; });
    // Started before the event loop turns, so neither result has been seen when the second job is
    // queued. Which job gets which name is left open; they only have to differ.
    convertVideo(worker, source, VideoQuality::small, &context, {}, [&](const Result& r) { second = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 120000));
    ASSERT_TRUE(first->ok() && second->ok());
    EXPECT_NE(first->output, second->output);
    EXPECT_EQ(entries(dir.path()), "clip-1.mp4 clip.mov clip.mp4");
    EXPECT_TRUE(MediaFixtures::inspectMedia(first->output));
    EXPECT_TRUE(MediaFixtures::inspectMedia(second->output));
}

TEST_F(MediaEngineTest, APlantedLinkIsNeitherFollowedNorReplaced) {
    const QString source = copy("clip.mov");
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.mp4"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    // The link takes clip.mp4, the name the output would get first. Writing through it would
    // overwrite the victim in the other folder, and replacing it would destroy the link, so the
    // export has to move on to clip-1.mp4.
    ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("clip.mp4"))));

    const Result result = video(worker, source, VideoQuality::small);

    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.output, dir.filePath(QStringLiteral("clip-1.mp4")));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("clip.mp4"))).isSymLink());
}

// Audio: container, float samples, rate, channels and every frame; the formats as named.
TEST_F(MediaEngineTest, AudioTable) {
    struct Row {
        const char* source;
        const char* format;
        const char* demuxer;
        const char* codec;
        const char* sampleFormat;
        int rate;
        // Expected frames per channel: 0.5 s at 44100 Hz gives 22050. A value of -1 means the
        // count is not checked. An empty WAV is a valid source and gives a valid output with 0
        // samples.
        qint64 samples;
    };
    const QList<Row> rows{
        {"tone.wav", "wav", "wav", "pcm_f32le", "flt", 44100, 22050},
        {"tone.wav", "aiff", "aiff", "pcm_f32be", "flt", 44100, 22050},
        {"tone.wav", "caf", "caf", "pcm_f32le", "flt", 44100, 22050},
        {"empty.wav", "wav", "wav", "pcm_f32le", "flt", 44100, 0},
        {"tone.wav", "m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac", "fltp", 44100, -1},
        {"clip.mp4", "m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac", "fltp", 48000, -1},
        {"clip.mov", "wav", "wav", "pcm_f32le", "flt", 48000, -1},
    };
    for (const Row& row : rows) {
        const QString source = dir.filePath(QLatin1String(row.source));
        // Several rows share a source, and QFile::copy does not overwrite, so a second copy()
        // would fail.
        if (!QFileInfo::exists(source))
            copy(row.source);
        const Result result = audio(source, row.format);
        ASSERT_TRUE(result.ok()) << row.source << " → " << row.format << " "
                                 << result.failure->message.toStdString();
        EXPECT_TRUE(result.output.endsWith(QLatin1Char('.') + QLatin1String(row.format)));
        const auto info = MediaFixtures::inspectMedia(result.output);
        ASSERT_TRUE(info) << row.format;
        EXPECT_EQ(info->format, QLatin1String(row.demuxer));
        ASSERT_EQ(info->streams.size(), 1) << "no picture in an audio file";
        const auto& sound = info->streams.first();
        EXPECT_EQ(sound.codec, QLatin1String(row.codec)) << row.format;
        EXPECT_EQ(sound.sampleFormat, QLatin1String(row.sampleFormat)) << row.format;
        EXPECT_EQ(sound.sampleRate, row.rate);
        EXPECT_EQ(sound.channels, 2);
        if (row.samples >= 0) {
            EXPECT_EQ(sound.samples, row.samples) << row.source << " → " << row.format;
        }
    }
    // The AAC of a movie is copied into the M4A as it is.
    const auto movie = MediaFixtures::inspectMedia(dir.filePath(QStringLiteral("clip.mp4")));
    // Only one row makes an M4A from a file named clip, so its output has the plain name clip.m4a.
    // An equal packet count shows the copying, since a new encoding would normally add padding.
    const auto m4a = MediaFixtures::inspectMedia(dir.filePath(QStringLiteral("clip.m4a")));
    ASSERT_TRUE(movie && m4a);
    EXPECT_EQ(m4a->streams.first().packets, streamOf(*movie, "audio")->packets);
}

TEST_F(MediaEngineTest, PcmOfANonAudioFileIsTheLibrarysErrorWithNoFile) {
    const QString source = copy("corrupt.mov");
    const Result result = audio(source, "wav");
    ASSERT_FALSE(result.ok());
    // No ConvertError is set here: the failure comes from the library, and its message carries the
    // explanation.
    EXPECT_EQ(result.failure->error, std::nullopt);
    EXPECT_FALSE(result.failure->message.isEmpty());
    EXPECT_EQ(entries(dir.path()), "corrupt.mov");
}

// The orientation-6 photo stays upright whenever its tag is not carried over.
TEST_F(MediaEngineTest, ImagesStayUpright) {
    struct Row {
        int maxPixelSize;
        bool strip;
        int width;
        int height;
        int orientation; // 0: none; 1: upright
    };
    // Orientation 6 means the stored 400 × 300 picture is shown as 300 × 400. A limit of 200
    // applies to the longer side, so 400 becomes 200 and 300 becomes 150. Downsizing turns the
    // pixels as well, so a kept tag must then say 1, or viewers would turn the picture a second
    // time.
    const QList<Row> rows{
        {0, true, 300, 400, 0},   // pixels turned, no tag
        {0, false, 400, 300, 6},  // pixels as stored, tag carried
        {200, true, 150, 200, 0}, // downsized upright
        {200, false, 150, 200, 1},
    };
    const QString source = copy("turned.jpg");
    for (const Row& row : rows) {
        const Result result = image(
            source, "jpg", ImageRequest{QStringLiteral("image/jpeg"), 0.8, row.maxPixelSize, row.strip});
        ASSERT_TRUE(result.ok()) << result.failure->message.toStdString();
        const auto info = MediaFixtures::inspectImage(result.output);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, row.width) << row.maxPixelSize << row.strip;
        EXPECT_EQ(info->height, row.height) << row.maxPixelSize << row.strip;
        EXPECT_EQ(info->orientation, row.orientation) << row.maxPixelSize << row.strip;
        EXPECT_EQ(info->exif, !row.strip);
        // Skipped for the row that keeps tag 6, because its pixels are still stored sideways. The
        // samples lie two pixels in from the corners, for a width of 300 at x = 297, and the
        // limits leave room for JPEG loss.
        if (row.orientation != 6) {
            // The stored left edge (red 0) is the top once upright; its top-left was stored bottom-left.
            const auto topLeft = MediaFixtures::pixelAt(result.output, 2, 2);
            const auto topRight = MediaFixtures::pixelAt(result.output, row.width - 3, 2);
            EXPECT_LT(topLeft[0], 60);
            EXPECT_GT(topLeft[1], 190);
            EXPECT_LT(topRight[1], 60);
        }
    }
}

// Dropping a profile without converting would leave P3 numbers read as sRGB: duller colours.
TEST_F(MediaEngineTest, AProfiledPhotoBecomesSrgbBeforeItsProfileIsStripped) {
    const QString source = dir.filePath(QStringLiteral("wide-gamut.jpg"));
    ASSERT_TRUE(MediaFixtures::writeDisplayP3Jpeg(source));
    ASSERT_TRUE(MediaFixtures::inspectImage(source)->icc);
    ASSERT_GT(MediaFixtures::pixelAt(source, 8, 8)[0], 80) << "stored as P3 numbers";
    for (bool strip : {true, false}) {
        const Result result = image(source, "jpg", ImageRequest{QStringLiteral("image/jpeg"), 0.9, 0, strip});
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(MediaFixtures::inspectImage(result.output)->icc, !strip);
        // The red value tells the two colour spaces apart: the same colour is above 80 in P3
        // numbers and below 40 once converted to sRGB. With the profile kept, the numbers must
        // stay as they were.
        const int red = MediaFixtures::pixelAt(result.output, 8, 8)[0];
        if (strip) {
            EXPECT_LT(red, 40);
        } else {
            EXPECT_GT(red, 80);
        }
    }
}

TEST_F(MediaEngineTest, ImageFailuresLeaveNoFile) {
    const QString photo = copy("turned.jpg");
    const QString corrupt = copy("corrupt.mov");
    // The two failures must be told apart: a type that cannot be written gives writeFailed, a
    // source that cannot be decoded gives unreadable.
    const Result unknownType = image(photo, "bmp", ImageRequest{QStringLiteral("image/bmp"), 0.7, 0, true});
    EXPECT_EQ(unknownType.failure->error, ConvertError::writeFailed);
    const Result unreadable = image(corrupt, "png", ImageRequest{QStringLiteral("image/png"), 0.7, 0, true});
    EXPECT_EQ(unreadable.failure->error, ConvertError::unreadable);
    EXPECT_EQ(entries(dir.path()), "corrupt.mov turned.jpg");
}

// A picture that cannot be read whole, claims more pixels than any camera makes, or is a format the
// engine does not open for strangers fails, whatever its name, and leaves nothing beside it.
TEST_F(MediaEngineTest, PicturesThatCannotBeReadWholeFailAndLeaveNothing) {
    struct Row {
        const char* name;
        std::function<bool(const QString& path)> write;
        const char* why; // part of the failure's message
    };
    // The bomb's header claims 30000 × 30000, which is 900 million pixels and over the 500
    // megapixel limit, so it has to be refused before memory is taken for them. The last row is a
    // PDF under a .jpg name: the content decides, not the name.
    const QList<Row> rows{
        {"half.jpg",
         [&](const QString& path) { return MediaFixtures::writeTruncated(sample("turned.jpg"), path); },
         "Premature end"},
        {"half.png",
         [&](const QString& path) {
             // Dropping the four characters of ".png" turns half.png into half-whole.png. This
             // helper file has to be removed again, because the test later expects the source
             // alone in the folder.
             const QString whole = path.chopped(4) + "-whole.png";
             const bool written =
                 MediaFixtures::writeJpeg(whole, 400, 300) && MediaFixtures::writeTruncated(whole, path);
             QFile::remove(whole);
             return written;
         },
         ""},
        {"bomb.png",
         [](const QString& path) { return MediaFixtures::writePngHeaderBomb(path, 30000, 30000); },
         "500 megapixels"},
        {"document.jpg", [](const QString& path) { return MediaFixtures::writePdf(path); }, ""},
    };
    for (const Row& row : rows) {
        // 0 keeps the full size and 200 downsizes. The two read the source in different ways, so
        // each must notice the fault.
        for (const int maxPixelSize : {0, 200}) {
            SCOPED_TRACE(std::string(row.name) + (maxPixelSize ? " downsized" : " full size"));
            QTemporaryDir folder;
            const QString source = folder.filePath(QLatin1String(row.name));
            ASSERT_TRUE(row.write(source));
            const Result result =
                image(source, "jpg", ImageRequest{QStringLiteral("image/jpeg"), 0.8, maxPixelSize, true});
            EXPECT_FALSE(result.ok()) << "written: " << result.output.toStdString();
            EXPECT_TRUE(result.failure && result.failure->message.contains(QLatin1String(row.why)))
                << (result.failure ? result.failure->message.toStdString() : "");
            EXPECT_EQ(entries(folder.path()), row.name);
        }
    }
}

// Downsizing streams the decode through libvips' threads, and turning the photo reads it out of order:
// a cut-off photo must fail on every run, not on most of them.
TEST_F(MediaEngineTest, ACutOffPhotoFailsOnEveryDownsizedRun) {
    const QString source = dir.filePath(QStringLiteral("half.jpg"));
    ASSERT_TRUE(MediaFixtures::writeTruncated(sample("turned.jpg"), source));
    int written = 0;
    // Whether a missed error slips through depends on how the threads happen to run, so a single
    // pass would prove little. Outputs are counted, so the final check tells how many of the 60
    // runs went wrong.
    for (int run = 0; run < 60; ++run) {
        const Result result =
            image(source, "jpg", ImageRequest{QStringLiteral("image/jpeg"), 0.8, 200, true});
        if (result.ok()) {
            ++written;
            // Removed so that a wrong success is counted once and does not change the folder for
            // the runs that follow.
            QFile::remove(result.output);
        } else {
            EXPECT_TRUE(result.failure->message.contains(QLatin1String("Premature end")))
                << result.failure->message.toStdString();
        }
    }
    EXPECT_EQ(written, 0);
    EXPECT_EQ(entries(dir.path()), "half.jpg");
}

// A GIF or TIFF cut short by a download that stopped: libvips reads the frames and pages that are there
// and makes up the rest. It fails with the reason, on every run, whether downsized or not, and leaves
// nothing beside it.
TEST_F(MediaEngineTest, ACutOffAnimationOrMultiPageFileFailsOnEveryRun) {
    const struct {
        const char* name;
        int pages;
        const char* type;
        const char* reason;
    } files[] = {
        {"anim.gif", 5, "image/gif", "the GIF file is cut off"},
        {"pages.tif", 3, "image/tiff", "the TIFF file is cut off"},
    };
    for (const auto& file : files) {
        const QString source = dir.filePath(QLatin1String(file.name));
        const QString ext = QFileInfo(source).suffix();
        ASSERT_TRUE(MediaFixtures::writeAnimation(source, file.pages, 64, 48));
        // Kept in memory so that each cut is made from the whole file and not from one already
        // shortened.
        const QByteArray whole = MediaFixtures::contents(source);
        // Whole, it is written with every page.
        const Result written =
            image(source, qPrintable(ext), ImageRequest{QLatin1String(file.type), 0.8, 0, true});
        ASSERT_TRUE(written.ok()) << written.failure->message.toStdString();
        // The intact file has to convert with all its pages first; otherwise the failures below
        // might have a cause other than the cut.
        EXPECT_EQ(MediaFixtures::vipsHeader(written.output)->pages, file.pages);
        QFile::remove(written.output);
        // Half, three quarters and all but the last byte. The last cut is the hardest to notice,
        // as almost all the data is still there.
        for (const qsizetype cut : {whole.size() / 2, whole.size() * 3 / 4, whole.size() - 1}) {
            {
                // The enclosing block closes the file, which flushes it, before the engine reads
                // it.
                QFile cutOff(source);
                ASSERT_TRUE(cutOff.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(cutOff.write(whole.left(cut)), cut);
            }
            for (int run = 0; run < 3; ++run) {
                // The pictures are 64 pixels wide, so a limit of 32 forces downsizing while 0
                // keeps their size. With three cuts and three runs this makes 18 conversions per
                // file.
                for (int maxPixelSize : {0, 32}) {
                    SCOPED_TRACE(QStringLiteral("%1 cut at %2 of %3, %4 px")
                                     .arg(file.name)
                                     .arg(cut)
                                     .arg(whole.size())
                                     .arg(maxPixelSize)
                                     .toStdString());
                    const Result result =
                        image(source, qPrintable(ext),
                              ImageRequest{QLatin1String(file.type), 0.8, maxPixelSize, true});
                    ASSERT_FALSE(result.ok())
                        << "written with pages: " << MediaFixtures::vipsHeader(result.output)->pages;
                    EXPECT_EQ(result.failure->reason, QLatin1String(file.reason));
                    EXPECT_EQ(entries(dir.path()), file.name);
                }
            }
        }
        // The next file's checks expect its own name alone in the folder.
        QFile::remove(source);
    }
}

// No output can be made in a folder that cannot be written: the reason says so, not that the type has
// no saver.
TEST_F(MediaEngineTest, AFolderThatCannotBeWrittenIsNamedAsTheReason) {
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString source = folder + QStringLiteral("/photo.jpg");
    ASSERT_TRUE(QFile::copy(sample("turned.jpg"), source));
    ASSERT_TRUE(MediaFixtures::lockFolder(folder));
    const Result result = image(source, "jpg", ImageRequest{QStringLiteral("image/jpeg"), 0.8, 0, true});
    // The listing is taken and the folder unlocked before any check of the result. An ASSERT
    // leaves the test at once, and a folder still locked could not be cleaned up by QTemporaryDir.
    const std::string left = entries(folder);
    ASSERT_TRUE(MediaFixtures::unlockFolder(folder));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure->error, ConvertError::writeFailed);
    EXPECT_EQ(result.failure->reason, QStringLiteral("the folder %1 can’t be written").arg(folder));
    EXPECT_EQ(left, "photo.jpg");
}

// A quit just after an output was finished, before the tool took it: the output goes with the quit.
TEST_F(MediaEngineTest, AnOutputFinishedAsTheWorkerQuitsIsRemoved) {
    const QString source = copy("turned.jpg");
    bool called = false;
    {
        MediaWorker quitting(engine);
        reencodeImage(quitting, source, QStringLiteral("png"),
                      ImageRequest{QStringLiteral("image/png"), 0.8, 0, true}, &context,
                      [&](const Result&) { called = true; });
        // Without running the event loop: the job finishes and posts its result, which never runs.
        const QString output = dir.filePath(QStringLiteral("turned.png"));
        // Waits up to 6000 × 10 ms, one minute, for the output to have content. The size is also 0
        // while the file is missing or merely reserved. A new QFileInfo is made each time because
        // it caches what it read, and msleep is used because qWait would run the event loop and
        // deliver the result.
        for (int wait = 0; wait < 6000 && QFileInfo(output).size() == 0; ++wait)
            QThread::msleep(10);
        ASSERT_GT(QFileInfo(output).size(), 0);
    }
    // Gives a result still in the queue the chance to run: destroying the worker must have
    // withdrawn it, or called would become true.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(entries(dir.path()), "turned.jpg");
}

namespace {

// Global because keepEngineLine is a plain function and has no fixture to write to. A test has to
// clear it before use.
QStringList engineLines;
void keepEngineLine(const QString& message, const QString& level) {
    engineLines << level + ' ' + message;
}

// The file log's lines that name `source`.
QStringList logLinesOn(const QString& source) {
    // The source's full path contains the test's temporary folder, so lines about other tests'
    // files do not match.
    return TempLogFolder::loggedText().split('\n').filter(source);
}

} // namespace

// A damaged picture makes libvips warn once per row; the failed job logs one line of its own instead,
// with its reason and the first warning.
TEST_F(MediaEngineTest, LibvipsWarningsBecomeOneLogLinePerJob) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    const QString source = dir.filePath(QStringLiteral("half.jpg"));
    ASSERT_TRUE(MediaFixtures::writeTruncated(sample("turned.jpg"), source));
    LinuxMediaEngine logged(&keepEngineLine);
    MediaWorker loggedWorker(logged);
    engineLines.clear();
    // Two jobs on one worker must give two lines, one each, so warnings gathered in the first job
    // may not be lost or held over to the second.
    for (int job = 0; job < 2; ++job)
        wait([&](Done done) {
            reencodeImage(loggedWorker, source, QStringLiteral("png"),
                          ImageRequest{QStringLiteral("image/png"), 0.8, 0, true}, &context, done);
        });
    // Raw libvips warnings would arrive through this callback; they must be folded into the job's
    // own line in the file log.
    EXPECT_TRUE(engineLines.isEmpty()) << engineLines.join('\n').toStdString();
    const QStringList lines = logLinesOn(source);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains("[ERROR] Media: no png written from " + source + ": ") &&
                    line.contains("libvips warning(s)"))
            << line.toStdString();
}

// Every file that fails, picture, movie or sound, says why in the log, once.
TEST_F(MediaEngineTest, EveryFailedFileLogsOneLineWithItsReason) {
    struct Row {
        const char* name;
        std::function<bool(const QString& path)> write;
        std::function<void(const QString& path, Done done)> convert;
        const char* line; // after the source
    };
    const auto picture = [&](const QString& path, Done done) {
        reencodeImage(worker, path, QStringLiteral("jpg"),
                      ImageRequest{QStringLiteral("image/jpeg"), 0.8, 0, true}, &context, done);
    };
    const auto movie = [&](const QString& path, Done done) {
        convertVideo(worker, path, VideoQuality::small, &context, {}, done);
    };
    const auto corrupt = [](const QString& path) { return MediaFixtures::writeCorrupt(path); };
    // The rows fail at different points: the picture's size or format, a damaged movie or sound,
    // and finally a sound WAV for which an unknown format is asked. In that last case the request
    // is at fault, and it is logged just the same.
    const QList<Row> rows{
        {"bomb.png",
         [](const QString& path) { return MediaFixtures::writePngHeaderBomb(path, 30000, 30000); }, picture,
         ": larger than 500 megapixels"},
        {"document.jpg", [](const QString& path) { return MediaFixtures::writePdf(path); }, picture, ": "},
        {"corrupt.mov", corrupt, movie, ": "},
        {"corrupt.m4a", corrupt,
         [&](const QString& path, Done done) {
             convertAudio(worker, path, QStringLiteral("m4a"), &context, done);
         },
         ": "},
        {"tone.wav", [](const QString& path) { return MediaFixtures::writeWav(path, 0.1); },
         [&](const QString& path, Done done) {
             convertAudio(worker, path, QStringLiteral("mp3"), &context, done);
         },
         ": unknown audio format"},
    };
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString source = dir.filePath(QLatin1String(row.name));
        ASSERT_TRUE(row.write(source));
        const Result result = wait([&](Done done) { row.convert(source, done); });
        ASSERT_FALSE(result.ok());
        const QStringList lines = logLinesOn(source);
        // Exactly one line: none would hide the failure, and two would mean that it is reported at
        // more than one level.
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        // The reason has to follow the source's path directly, for example "bomb.png: larger than
        // 500 megapixels".
        EXPECT_TRUE(lines[0].contains("[ERROR] Media: no ") && lines[0].contains(source + row.line))
            << lines[0].toStdString();
    }
}

TEST_F(MediaEngineTest, QualityActsOnJpegNotOnPng) {
    const QString photo = copy("turned.jpg");
    // Converts the photo at the given quality and returns the size of the output. Earlier outputs
    // stay in the folder, so each call gets a name of its own.
    const auto sizeAt = [&](const char* type, const char* ext, double quality) {
        const Result result = image(photo, ext, ImageRequest{QLatin1String(type), quality, 0, true});
        EXPECT_TRUE(result.ok());
        return fileSize(result.output);
    };
    // JPEG at quality 0.2 has to be less than half the size it has at 0.95. PNG is lossless, so
    // there the quality may not change the size at all.
    EXPECT_LT(sizeAt("image/jpeg", "jpg", 0.2) * 2, sizeAt("image/jpeg", "jpg", 0.95));
    EXPECT_EQ(sizeAt("image/png", "png", 0.2), sizeAt("image/png", "png", 0.95));
}

} // namespace
