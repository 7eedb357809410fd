#include "tools/media/CompressTool.h"
#include "tools/media/ConvertTool.h"

#include "core/UserDefaults.h"
#include "platform/media/LoadedMediaEngine.h"
#include "support/FakeFilePicker.h"
#include "support/MediaFixtures.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// Compress and Convert on the real engine with the files people have, at their size: a phone's 10-bit
// HDR movie with where and when it was taken, an album in FLAC, an MP3 whose cover has a description.
// Full-HD HEVC is slow to encode: these run in a program of their own.
namespace {

QJsonObject streamOfType(const QJsonObject& probe, const char* type, bool cover = false) {
    for (const QJsonValue& stream : probe["streams"].toArray())
        if (stream["codec_type"] == QLatin1String(type) &&
            (stream["disposition"].toObject()["attached_pic"].toInt() == 1) == cover)
            return stream.toObject();
    return {};
}

// The tags of `expected` that the file's container lacks or holds otherwise, as "key=value".
QStringList missingTags(const QString& path, const QMap<QString, QString>& expected) {
    const QJsonObject tags = MediaFixtures::ffprobe(path)["format"].toObject()["tags"].toObject();
    QStringList missing;
    for (auto tag = expected.begin(); tag != expected.end(); ++tag)
        if (tags[tag.key()].toString() != tag.value())
            missing << tag.key() + '=' + tags[tag.key()].toString();
    return missing;
}

class PhoneAndAlbumMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        samples = new QTemporaryDir;
        ASSERT_TRUE(MediaFixtures::writePhoneMovie(samples->filePath("phone.mov"), 1920, 1080, 0.5));
        ASSERT_TRUE(MediaFixtures::writeAlbumTrack(samples->filePath("01 Dawn.flac"), 1));
        ASSERT_TRUE(MediaFixtures::writeAlbumTrack(samples->filePath("02 Noon.flac"), 2));
        ASSERT_TRUE(MediaFixtures::writeAlbumTrack(samples->filePath("03 Hum.flac"), 3, false));
        ASSERT_TRUE(MediaFixtures::writeAlbumTrack(samples->filePath("song.mp3"), 4));
    }
    static void TearDownTestSuite() { delete samples; }

    PhoneAndAlbumMediaTest() { QDir().mkpath(logs.folder()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList copy(const QStringList& names) {
        for (const QString& name : names)
            EXPECT_TRUE(QFile::copy(samples->filePath(name), path(name)));
        return names;
    }
    QList<CompressResult> compress(const QStringList& names) {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls.append(QUrl::fromLocalFile(path(name)));
        compressor.add(urls);
        compressor.start();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !compressor.isWorking(); }, 240000));
        return compressor.results();
    }
    // The output's path, empty when it failed.
    QString convert(const QString& name) {
        const qsizetype before = converter.jobs().size();
        converter.convertAll({QUrl::fromLocalFile(path(name))});
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return converter.jobs().size() > before &&
                       converter.jobs().constFirst().status != JobStatus::running;
            },
            240000));
        const ConvertJob& job = converter.jobs().constFirst();
        // "→ 01 Dawn.m4a · 200 kB (was 900 kB)"
        return job.status == JobStatus::done ? path(job.detail.mid(2).section(QStringLiteral(" · "), 0, 0))
                                             : QString();
    }
    static QByteArray original(const QString& name) {
        return MediaFixtures::contents(samples->filePath(name));
    }

    // A movie that holds the phone's picture in 10 bits with its HDR tags, and where and when it was
    // taken, as ffprobe and exiftool read them.
    static void expectPhoneMovie(const QString& file, const char* codec, const char* profile) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject probe = MediaFixtures::ffprobe(file);
        const QJsonObject video = streamOfType(probe, "video");
        EXPECT_EQ(video["codec_name"], codec);
        EXPECT_EQ(video["profile"], profile);
        EXPECT_EQ(video["pix_fmt"], "yuv420p10le");
        EXPECT_EQ(video["color_primaries"], "bt2020");
        EXPECT_EQ(video["color_transfer"], "arib-std-b67");
        EXPECT_EQ(video["color_space"], "bt2020nc");
        EXPECT_EQ(streamOfType(probe, "audio")["codec_name"], "aac");
        EXPECT_EQ(missingTags(file, MediaFixtures::phoneMovieTags()), QStringList());
        const QJsonObject exif = MediaFixtures::exiftool(file);
        EXPECT_EQ(exif["Keys:GPSCoordinates"].toString(), "48.8584 2.2945 35")
            << exif["Keys:GPSCoordinates"].toString().toStdString();
        EXPECT_EQ(exif["Keys:Make"], "Apple");
        EXPECT_EQ(exif["Keys:Model"], "iPhone 15 Pro");
        EXPECT_EQ(exif["Keys:Software"].toVariant().toString(), "17.4");
    }
    // A track of the album in AAC in MPEG-4 audio, with its tags and cover.
    static void expectAlbumTrack(const QString& file, int track) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject probe = MediaFixtures::ffprobe(file);
        EXPECT_EQ(probe["format"].toObject()["tags"].toObject()["major_brand"], "M4A ");
        EXPECT_EQ(streamOfType(probe, "audio")["codec_name"], "aac");
        EXPECT_EQ(streamOfType(probe, "video", true)["codec_name"], "mjpeg");
        EXPECT_EQ(missingTags(file, MediaFixtures::albumTags(track)), QStringList());
    }

    static inline QTemporaryDir* samples = nullptr;
    TempLogFolder logs;
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeFilePicker picker;
    LoadedMediaEngine engine;
    CompressTool compressor{*defaults, picker, engine};
    ConvertTool converter{picker, engine};
};

TEST_F(PhoneAndAlbumMediaTest, FixturesAreWhatPhonesAndRippersWrite) {
    expectPhoneMovie(samples->filePath("phone.mov"), "hevc", "Main 10");
    const QJsonObject flac = MediaFixtures::ffprobe(samples->filePath("01 Dawn.flac"));
    EXPECT_EQ(streamOfType(flac, "video", true)["tags"].toObject()["title"], "Front cover");
    EXPECT_EQ(missingTags(samples->filePath("01 Dawn.flac"), MediaFixtures::albumTags(1)), QStringList());
    // Pink noise keeps FLAC large, a tone small.
    EXPECT_GT(original("01 Dawn.flac").size(), 500000);
    EXPECT_LT(original("03 Hum.flac").size(), 150000);
}

// With the defaults the movie is written beside its original; with "Replace originals" it takes the
// original's place under the name of what it holds. Either way in 10 bits, with its HDR and its tags.
TEST_F(PhoneAndAlbumMediaTest, APhoneMovieKeeps10BitsHdrAndWhereAndWhenItWasTaken) {
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "beside");
        compressor.setReplaceOriginals(replace);
        copy({"phone.mov"});
        const QList<CompressResult> results = compress({"phone.mov"});
        ASSERT_EQ(results.size(), 1);
        ASSERT_FALSE(results[0].failed) << results[0].reason.toStdString();
        EXPECT_TRUE(results[0].note.isEmpty());
        EXPECT_EQ(results[0].name, "phone.mp4");
        EXPECT_LT(results[0].after, results[0].before);
        EXPECT_EQ(entries(), replace ? QStringList{"phone.mp4"} : QStringList({"phone.mov", "phone.mp4"}));
        if (!replace) {
            EXPECT_EQ(MediaFixtures::contents(path("phone.mov")), original("phone.mov"));
        }
        expectPhoneMovie(path("phone.mp4"), "hevc", "Main 10");
        QFile::remove(path("phone.mp4"));
        QFile::remove(path("phone.mov"));
    }
    EXPECT_EQ(TempLogFolder::loggedText().count("[ERROR]"), 0) << TempLogFolder::loggedText().toStdString();
}

TEST_F(PhoneAndAlbumMediaTest, AConvertedPhoneMovieKeepsThemToo) {
    copy({"phone.mov"});
    const QString output = convert("phone.mov");
    ASSERT_EQ(output, path("phone.mp4"));
    expectPhoneMovie(output, "h264", "High 10");
    EXPECT_EQ(MediaFixtures::contents(path("phone.mov")), original("phone.mov"));
}

// Every track keeps its tags and cover in MPEG-4 audio, named .m4a. Replacing, a track that AAC does
// not make smaller (a quiet one FLAC packs tight) stays as it was.
TEST_F(PhoneAndAlbumMediaTest, AFlacAlbumIsKeptWholeAndTrueToItsName) {
    const QStringList album{"01 Dawn.flac", "02 Noon.flac", "03 Hum.flac"};
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "beside");
        compressor.setReplaceOriginals(replace);
        const QList<CompressResult> results = compress(copy(album));
        ASSERT_EQ(results.size(), 3);
        for (int i = 0; i < 3; ++i) {
            ASSERT_FALSE(results[i].failed) << results[i].reason.toStdString();
            const QString m4a = QString(album[i]).replace(".flac", ".m4a");
            const bool kept = replace && i == 2;
            EXPECT_EQ(results[i].name, kept ? album[i] : m4a);
            EXPECT_EQ(results[i].note, kept ? "not smaller, original kept" : "");
            if (!kept)
                expectAlbumTrack(path(m4a), i + 1);
        }
        EXPECT_EQ(entries(), replace ? QStringList({"01 Dawn.m4a", "02 Noon.m4a", "03 Hum.flac"})
                                     : QStringList({"01 Dawn.flac", "01 Dawn.m4a", "02 Noon.flac",
                                                    "02 Noon.m4a", "03 Hum.flac", "03 Hum.m4a"}));
        EXPECT_EQ(MediaFixtures::contents(path("03 Hum.flac")), original("03 Hum.flac"));
        for (const QString& name : entries())
            QFile::remove(path(name));
    }
    EXPECT_EQ(TempLogFolder::loggedText().count("[ERROR]"), 0) << TempLogFolder::loggedText().toStdString();
}

TEST_F(PhoneAndAlbumMediaTest, AConvertedAlbumTrackKeepsItsTagsAndCover) {
    converter.setCategory(ConvertTool::Category::audio);
    copy({"01 Dawn.flac"});
    const QString output = convert("01 Dawn.flac");
    ASSERT_EQ(output, path("01 Dawn.m4a")) << converter.jobs().constFirst().detail.toStdString();
    expectAlbumTrack(output, 1);
}

// The description of an MP3's cover has no place in MPEG-4: the cover is kept without it.
TEST_F(PhoneAndAlbumMediaTest, AnMp3WhoseCoverHasADescriptionKeepsItsCover) {
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "beside");
        compressor.setReplaceOriginals(replace);
        const QList<CompressResult> results = compress(copy({"song.mp3"}));
        ASSERT_EQ(results.size(), 1);
        ASSERT_FALSE(results[0].failed) << results[0].reason.toStdString();
        EXPECT_EQ(results[0].name, "song.m4a");
        EXPECT_EQ(entries(), replace ? QStringList{"song.m4a"} : QStringList({"song.m4a", "song.mp3"}));
        expectAlbumTrack(path("song.m4a"), 4);
        for (const QString& name : entries())
            QFile::remove(path(name));
    }
}

} // namespace
