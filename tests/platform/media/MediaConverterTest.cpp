/*
 * Pins down how converted files are named, sized and put in place of their originals, and how
 * conversion jobs report back. The first half works on real files in temporary folders, down to
 * modes, symbolic links, immutable flags and sticky folders. The second half drives a MediaWorker
 * over a FakeMediaEngine, waits in the event loop and checks the thread, order and number of the
 * callbacks. Several tests end by listing the whole folder, so a stray or missing file counts as a
 * failure. The test with an original that cannot be replaced changes owners and file flags, which
 * takes root's privileges.
 */
#include "platform/media/MediaConverter.h"
#include "platform/media/MediaWorker.h"
#include "support/FakeMediaEngine.h"
#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace MediaConverter;

namespace {

// A failed ASSERT returns from this helper alone: the test is marked as failed, but the caller
// carries on.
void touch(const QString& path, const QByteArray& data = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Hidden and System bring in dot files and dangling links, which a plain listing leaves out.
// Sorting by name lets callers compare with a fixed list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

TEST(VideoQuality, TableRawValuesAndParsing) {
    struct Row {
        VideoQuality quality;
        const char* raw;
        QList<ExportPreset> presets;
        Container container;
        const char* extension;
    };
    const QList<Row> rows{
        {VideoQuality::lossless, "Lossless", {ExportPreset::passthrough}, Container::mov, "mov"},
        {VideoQuality::maximum,
         "Maximum",
         {ExportPreset::hevcHighestQuality, ExportPreset::highestQuality},
         Container::mp4,
         "mp4"},
        {VideoQuality::high,
         "High",
         {ExportPreset::hevc1920x1080, ExportPreset::size1920x1080, ExportPreset::hevcHighestQuality},
         Container::mp4,
         "mp4"},
        {VideoQuality::medium,
         "Medium",
         {ExportPreset::size1280x720, ExportPreset::size960x540},
         Container::mp4,
         "mp4"},
        {VideoQuality::small,
         "Small",
         {ExportPreset::size960x540, ExportPreset::size640x480, ExportPreset::size1280x720},
         Container::mp4,
         "mp4"},
    };
    // The loop uses one index for both lists, so a difference in length has to stop the test here.
    ASSERT_EQ(allVideoQualities().size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allVideoQualities()[i], row.quality);
        EXPECT_EQ(rawValue(row.quality), QLatin1String(row.raw));
        EXPECT_EQ(parseVideoQuality(QLatin1String(row.raw)), row.quality);
        // List equality covers order as well: a preset that moves within its row fails, even if
        // the set stays the same.
        EXPECT_EQ(presets(row.quality), row.presets) << row.raw;
        EXPECT_EQ(container(row.quality), row.container);
        EXPECT_EQ(extension(row.quality), QLatin1String(row.extension));
        EXPECT_FALSE(label(row.quality).isEmpty());
    }
    // Parsing is exact. Another case, a leading space, a longer word or an empty string gives
    // nullopt rather than a nearby quality.
    for (const char* other : {"high", "HIGH", "", " High", "Highest"})
        EXPECT_EQ(parseVideoQuality(QLatin1String(other)), std::nullopt) << other;
}

// The first free name, reserved by creating it: never a taken one, never through a link.
TEST(UniqueOutputURL, NameTable) {
    struct Row {
        QStringList present;
        const char* source;
        const char* ext;
        const char* expected;
    };
    // The new extension replaces the last suffix only, so photo.tar.gz becomes photo.tar.png. A
    // taken name gets -1, then -2, after the whole base name: a number already there is not
    // counted up, so a-1.mov turns into a-1-1.mov.
    const QList<Row> rows{
        {{"clip.mov"}, "clip.mov", "mp4", "clip.mp4"},
        {{"clip.mp4"}, "clip.mp4", "mp4", "clip-1.mp4"},
        {{"a.mov"}, "a.mov", "mov", "a-1.mov"},
        {{"a.mov", "a-1.mov"}, "a.mov", "mov", "a-2.mov"},
        {{"a-1.mov"}, "a-1.mov", "mov", "a-1-1.mov"},
        {{"clip"}, "clip", "m4a", "clip.m4a"},
        {{"photo.tar.gz"}, "photo.tar.gz", "png", "photo.tar.png"},
    };
    for (const Row& row : rows) {
        QTemporaryDir dir;
        for (const QString& name : row.present)
            touch(dir.filePath(name));
        const QString output =
            uniqueOutputURL(dir.filePath(QLatin1String(row.source)), QLatin1String(row.ext));
        EXPECT_EQ(output, dir.filePath(QLatin1String(row.expected))) << row.source;
        // A missing file also has size 0, so the isFile() check is what proves that the name was
        // reserved on disk.
        EXPECT_EQ(fileSize(output), 0);
        EXPECT_TRUE(QFileInfo(output).isFile());
    }
}

// A folder holds clip.mp4, and links hold clip-1.mp4 and clip-2.mp4, so the first free name is
// clip-3.mp4. Its empty placeholder then pushes the second call, made with the same arguments, on
// to clip-4.mp4.
TEST(UniqueOutputURL, SkipsFoldersAndPlantedLinksAndNeverHandsOutANameTwice) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    touch(dir.filePath("clip.mov"));
    QDir(dir.path()).mkdir(QStringLiteral("clip.mp4"));
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    touch(victim, "keep me");
    ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("clip-1.mp4"))));
    // This link dangles. A check that follows links would take the name for free, and creating the
    // file through it would make "missing" appear in the other folder.
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("missing")),
                            dir.filePath(QStringLiteral("clip-2.mp4"))));

    const QString first = uniqueOutputURL(dir.filePath(QStringLiteral("clip.mov")), QStringLiteral("mp4"));
    const QString second = uniqueOutputURL(dir.filePath(QStringLiteral("clip.mov")), QStringLiteral("mp4"));

    EXPECT_EQ(first, dir.filePath(QStringLiteral("clip-3.mp4")));
    EXPECT_EQ(second, dir.filePath(QStringLiteral("clip-4.mp4")));
    // Opening clip-1.mp4 for writing through its link would have emptied this file.
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("clip-1.mp4"))).symLinkTarget(), victim);
}

// Zero stands for an empty file, a missing one and an empty path alike, so callers cannot use it
// to tell whether a file exists.
TEST(FileSize, SizeOrZero) {
    QTemporaryDir dir;
    touch(dir.filePath("five"), "12345");
    EXPECT_EQ(fileSize(dir.filePath(QStringLiteral("five"))), 5);
    EXPECT_EQ(fileSize(dir.filePath(QStringLiteral("missing"))), 0);
    EXPECT_EQ(fileSize(QString()), 0);
}

// Of the same type, the output takes the original's name; of another, the original's name with its
// own extension, the original gone. Either way with the original's mode, and one file left.
TEST(ReplaceOriginal, TheOriginalsPlaceUnderTheNameOfWhatItHolds) {
    // The suffixes match regardless of case: photo-1.jpg replaces photo.JPG and takes over its
    // spelling. When the types differ the output keeps the name it already has, number included,
    // as movie-1.mp4 does.
    const struct {
        const char* original;
        const char* output;
        const char* holder;
    } rows[] = {
        {"photo.jpg", "photo-1.jpg", "photo.jpg"},
        {"photo.JPG", "photo-1.jpg", "photo.JPG"},
        {"song.flac", "song.m4a", "song.m4a"},
        {"movie.mkv", "movie-1.mp4", "movie-1.mp4"}, // movie.mp4 is someone else's
        {"noextension", "noextension.png", "noextension.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.original);
        QTemporaryDir dir;
        const QString original = dir.filePath(QLatin1String(row.original));
        const QString output = dir.filePath(QLatin1String(row.output));
        // Contents and modes differ between the two files, so the checks below can tell whose
        // bytes survived and whose mode they carry.
        touch(original, "original");
        touch(output, "small");
        ::chmod(QFile::encodeName(original).constData(), 0640);
        ::chmod(QFile::encodeName(output).constData(), 0600);

        const Replacement replacement = replaceOriginal(output, original);
        EXPECT_EQ(replacement.path, dir.filePath(QLatin1String(row.holder)));
        EXPECT_EQ(replacement.refusal, "");

        // A single entry shows both that the original is gone and that no temporary or second copy
        // is left.
        EXPECT_EQ(entries(dir.path()), QStringList{QLatin1String(row.holder)});
        QFile file(dir.filePath(QLatin1String(row.holder)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("small"));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file.fileName()).constData(), &info), 0);
        // The mask drops the file type bits from st_mode and keeps the permissions with the
        // setuid, setgid and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
}

// Whatever stands at the original's name, unless it is a regular file, stays as it was, and so does
// the output beside it, mode included.
TEST(ReplaceOriginal, AFailureKeepsTheOutputBesideIt) {
    // One obstacle per row: what to put at photo.jpg, the sorted folder listing expected
    // afterwards, and the exact text of the refusal.
    struct Row {
        const char* what;
        std::function<void(const QDir&)> plant; // puts something at "photo.jpg", or not
        QStringList entries;
        const char* refusal;
    };
    const QList<Row> rows{
        {"nothing", [](const QDir&) {}, {"photo-1.jpg"}, "photo.jpg is gone"},
        {"a folder",
         [](const QDir& dir) { ASSERT_TRUE(dir.mkdir("photo.jpg")); },
         {"photo-1.jpg", "photo.jpg"},
         "photo.jpg is no longer a file"},
        {"a link to a folder",
         [](const QDir& dir) {
             ASSERT_TRUE(dir.mkdir("album"));
             ASSERT_TRUE(QFile::link(dir.filePath("album"), dir.filePath("photo.jpg")));
         },
         {"album", "photo-1.jpg", "photo.jpg"},
         "photo.jpg is a symbolic link, which is not replaced"},
        {"a link to a file",
         [](const QDir& dir) {
             // The link leads to a regular file and is refused all the same. Following it would
             // replace real.jpg, or swap the link for a file.
             touch(dir.filePath("real.jpg"), "original");
             ASSERT_TRUE(QFile::link(dir.filePath("real.jpg"), dir.filePath("photo.jpg")));
         },
         {"photo-1.jpg", "photo.jpg", "real.jpg"},
         "photo.jpg is a symbolic link, which is not replaced"},
    };
    for (const Row& row : rows) {
        QTemporaryDir temporary;
        const QDir dir(temporary.path());
        const QString output = dir.filePath(QStringLiteral("photo-1.jpg"));
        touch(output, "small");
        // A refusal must not leave the output with another mode, so it starts from a known 0600
        // that is checked again at the end.
        ASSERT_EQ(::chmod(QFile::encodeName(output).constData(), 0600), 0);
        row.plant(dir);
        const QFileInfo before(dir.filePath(QStringLiteral("photo.jpg")));

        const Replacement replacement = replaceOriginal(output, dir.filePath(QStringLiteral("photo.jpg")));
        // An empty path together with a refusal text is how replaceOriginal() tells that nothing
        // was replaced.
        EXPECT_TRUE(replacement.path.isEmpty()) << row.what;
        EXPECT_EQ(replacement.refusal, row.refusal) << row.what;

        EXPECT_EQ(entries(dir.path()), row.entries) << row.what;
        const QFileInfo after(dir.filePath(QStringLiteral("photo.jpg")));
        EXPECT_EQ(after.isSymLink(), before.isSymLink()) << row.what;
        EXPECT_EQ(after.isDir(), before.isDir()) << row.what;
        QFile kept(output);
        EXPECT_TRUE(kept.open(QIODevice::ReadOnly)) << row.what;
        EXPECT_EQ(kept.readAll(), QByteArray("small")) << row.what;
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(output).constData(), &info), 0) << row.what;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << row.what;
    }
}

// Drops one capability from this thread's effective set while it lives: root as a user is.
class WithoutCapability {
public:
    // Version 3 of the interface spreads the capability bits over two 32-bit words, hence the
    // arrays of two. CAP_FOWNER, number 3, is bit 3 of word 0; number 35 would be bit 3 of word 1.
    // Only the effective set is lowered: the permitted set keeps the bit, which is what lets the
    // destructor raise it again.
    explicit WithoutCapability(int capability) {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        EXPECT_EQ(::syscall(SYS_capget, &m_header, m_saved), 0);
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[capability / 32].effective &= ~(1u << (capability % 32));
        EXPECT_EQ(::syscall(SYS_capset, &m_header, lowered), 0);
    }
    // Capabilities belong to a thread, so the object has to be destroyed on the thread that made
    // it, or the wrong one gets the saved sets.
    ~WithoutCapability() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
    // The pid in the header stays 0, which means the calling thread.
    __user_cap_header_struct m_header{};
    // Filled by capget in the constructor and written back unchanged at the end.
    __user_cap_data_struct m_saved[2]{};
};

// An original that stays where it is says why: immutable, or another user's in a folder that lets only
// a file's owner replace it (as /tmp does); the output stays beside it, and the original as it was.
TEST(ReplaceOriginal, AnOriginalThatCannotBeReplacedSaysWhy) {
    for (bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "sticky" : "immutable");
        QTemporaryDir temporary;
        ASSERT_EQ(::chmod(QFile::encodeName(temporary.path()).constData(), 0755), 0);
        const QDir dir(temporary.path() + "/shared");
        ASSERT_TRUE(dir.mkpath("."));
        const QString original = dir.filePath("photo.jpg");
        // Each file holds its own name as content, so reading photo.jpg at the end shows whether
        // it is still the original. This has to come before the immutable flag, which would block
        // the write.
        for (const QString& name : {QString("photo.jpg"), QString("photo.png"), QString("photo-1.jpg")})
            touch(dir.filePath(name), name.toUtf8());
        if (sticky) {
            // Folder and original of two other users: only they may replace it.
            ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
            // In a sticky folder an entry may be renamed or removed by the file's owner, the
            // folder's owner or a holder of CAP_FOWNER. With the folder owned by 2 and the file by
            // 1, root is left with the capability alone.
            ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 2, 2), 0);
            ASSERT_EQ(::chown(QFile::encodeName(original).constData(), 1, 1), 0);
        } else {
            ASSERT_TRUE(MediaFixtures::setImmutable(original, true));
        }
        const QString why = sticky
                                ? "photo.jpg belongs to another user, in a folder where only its owner may "
                                  "replace it"
                                : "photo.jpg is marked immutable";
        {
            // With CAP_FOWNER root would pass the sticky check and the replacement would go
            // through. The block gives the capability back before the cleanup below.
            const WithoutCapability user(CAP_FOWNER);
            // The two outputs cover both ways to replace: photo-1.jpg would take over the
            // original's name, while photo.png would keep its own and have the original removed.
            for (const char* output : {"photo-1.jpg", "photo.png"}) {
                const Replacement replacement = replaceOriginal(dir.filePath(output), original);
                EXPECT_EQ(replacement.path, "") << output;
                EXPECT_EQ(replacement.refusal, why) << output;
            }
        }
        // An immutable file cannot be deleted, so the flag must come off before the temporary
        // folder is removed. The checks above are EXPECTs, so a mismatch there does not skip this
        // step.
        if (!sticky) {
            ASSERT_TRUE(MediaFixtures::setImmutable(original, false));
        }
        EXPECT_EQ(entries(dir.path()), QStringList({"photo-1.jpg", "photo.jpg", "photo.png"}));
        QFile kept(original);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("photo.jpg"));
    }
}

// Waits for `done` and keeps what came back, in order, with the thread it came on.
struct Recorder {
    // Empty until the done callback runs; progress() uses that to spot reports that come later.
    std::optional<Result> result;
    QList<double> reports;
    // Milliseconds from the construction of the recorder to the done callback.
    qint64 doneAt = 0;
    // Latches to true once either callback runs on a thread other than the application's.
    bool offThread = false;
    bool reportAfterDone = false;
    QElapsedTimer clock;

    // The clock starts before the job does, so doneAt spans the whole export and an upper bound on
    // timer ticks can be worked out from it.
    Recorder() { clock.start(); }
    // The returned function captures this, so the recorder must outlive any call to it. The same
    // holds for done().
    Progress progress() {
        return [this](double fraction) {
            offThread |= QThread::currentThread() != qApp->thread();
            reports.append(fraction);
            reportAfterDone |= result.has_value();
        };
    }
    Done done() {
        return [this](const Result& r) {
            offThread |= QThread::currentThread() != qApp->thread();
            result = r;
            doneAt = clock.elapsed();
        };
    }
};

TEST(ConvertVideo, ProgressComesOnTheGuiThreadEvery300msAndOneLastAfterTheCallerResumes) {
    QTemporaryDir dir;
    touch(dir.filePath("clip.mov"));
    FakeMediaEngine engine;
    engine.setProgressSteps({0.2, 0.4, 0.6, 0.8});
    MediaWorker worker(engine);
    QObject context;
    Recorder recorder;
    // Starts as true so that the check further down fails if the done callback never sets it.
    bool sawFinalWhileDone = true;

    convertVideo(worker, dir.filePath(QStringLiteral("clip.mov")), VideoQuality::high, &context,
                 recorder.progress(), [&](const Result& r) {
                     // The result is stored first, then the reports are searched: a 1.0 found here
                     // would have come before the caller was told.
                     recorder.done()(r);
                     sawFinalWhileDone = recorder.reports.contains(1.0);
                 });
    EXPECT_FALSE(recorder.result) << "returned before the export";
    // Waits for the final 1.0 and not for the result, because that report comes after the done
    // callback.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.reports.isEmpty() && recorder.reports.last() == 1.0; },
                                20000));

    ASSERT_TRUE(recorder.result && recorder.result->ok());
    EXPECT_EQ(recorder.result->output, dir.filePath(QStringLiteral("clip.mp4")));
    EXPECT_FALSE(sawFinalWhileDone);
    EXPECT_TRUE(recorder.reportAfterDone);
    EXPECT_FALSE(recorder.offThread);
    // Four reports are at least three samples plus the closing 1.0, which the upper bound takes
    // off again with its - 1. An export that ends at 1300 ms allows 1300 / 285 = 4 samples,
    // because the division drops the remainder.
    EXPECT_GE(recorder.reports.size(), 4);
    // At most one sample per tick of the 0.3 s timer (coarse: up to 5 % early), counted up to the end
    // of the export: a busy main thread delays samples, which shortens the gap to the next one, but
    // never adds ticks.
    EXPECT_LE(recorder.reports.size() - 1, recorder.doneAt / 285)
        << "samples after " << recorder.doneAt << " ms";
    EXPECT_EQ(recorder.reports.count(1.0), 1);
}

TEST(ConvertVideo, AFailureReportsNoFinalProgressAndLeavesNoFile) {
    QTemporaryDir dir;
    touch(dir.filePath("clip.mov"));
    FakeMediaEngine engine;
    engine.failFor(QStringLiteral("clip.mov"), Failure::of(ConvertError::exportFailed));
    MediaWorker worker(engine);
    QObject context;
    Recorder recorder;

    convertVideo(worker, dir.filePath(QStringLiteral("clip.mov")), VideoQuality::small, &context,
                 recorder.progress(), recorder.done());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.result.has_value(); }, 20000));
    // Longer than one 300 ms tick, so a timer still running or a late final report would show up
    // in the list.
    QTest::qWait(400);

    EXPECT_EQ(recorder.result->failure->error, ConvertError::exportFailed);
    EXPECT_TRUE(recorder.reports.isEmpty());
    // A clip.mp4 that was reserved or partly written for the export has to be gone as well.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("clip.mov")});
}

// Format names are matched exactly, so capitals or a trailing space are refused. A refusal takes
// the same route as any failure: it arrives through the callback, after convertAudio() has
// returned, and callers need not expect it inside the call.
TEST(ConvertAudio, OnlyTheFourFormatsAsWrittenAndAlwaysLater) {
    QTemporaryDir dir;
    touch(dir.filePath("song.wav"));
    FakeMediaEngine engine;
    MediaWorker worker(engine);
    QObject context;
    for (const char* format : {"WAV", "mp3", "", "m4a ", "flac"}) {
        std::optional<Result> result;
        convertAudio(worker, dir.filePath(QStringLiteral("song.wav")), QLatin1String(format), &context,
                     [&](const Result& r) { result = r; });
        EXPECT_FALSE(result) << "answered before returning";
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        EXPECT_EQ(result->failure->error, ConvertError::exportFailed) << format;
    }
    // The refused formats never got as far as the engine, which also means that the calls seen
    // below come from the accepted ones.
    EXPECT_TRUE(engine.calls().isEmpty());
    const QList<std::pair<const char*, Container>> formats{
        {"m4a", Container::m4a}, {"wav", Container::wav}, {"aiff", Container::aiff}, {"caf", Container::caf}};
    for (const auto& [format, expected] : formats) {
        std::optional<Result> result;
        convertAudio(worker, dir.filePath(QStringLiteral("song.wav")), QLatin1String(format), &context,
                     [&](const Result& r) { result = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        EXPECT_TRUE(result->ok()) << format;
        EXPECT_EQ(engine.calls().last().container, expected);
        // Comparing just the suffix leaves room for a numbered name, as when the source is itself
        // song.wav.
        EXPECT_TRUE(result->output.endsWith(QLatin1Char('.') + QLatin1String(format)));
    }
}

// A quit in the middle of a job: the worker cancels and waits; nothing is left, nothing called back.
TEST(MediaWorker, DestroyedMidJobCancelsItAndDropsItsCallback) {
    QTemporaryDir dir;
    touch(dir.filePath("clip.mov"));
    FakeMediaEngine engine;
    // Keeps the job from finishing by itself, so the worker's destructor meets it while it is
    // still under way.
    engine.hold();
    bool called = false;
    {
        // Locals are destroyed in reverse order, so the worker goes first, while the context is
        // still alive. The missing callback is therefore the worker's doing and not an effect of a
        // dead context.
        QObject context;
        MediaWorker worker(engine);
        convertVideo(
            worker, dir.filePath(QStringLiteral("clip.mov")), VideoQuality::high, &context, [](double) {},
            [&](const Result&) { called = true; });
        // Without this wait the worker could be destroyed before the engine had been given the
        // job, and the cancelling of a running one would go untested.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.calls().isEmpty(); }, 20000));
    }
    // Runs the event loop once more, so a callback that was already queued would be delivered and
    // noticed.
    QTest::qWait(100);
    EXPECT_FALSE(called);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("clip.mov")});
}

// The reverse of the test above: here the worker lives on and the context goes, right after the
// request is made.
TEST(MediaWorker, NoCallbackReachesAContextThatIsGone) {
    QTemporaryDir dir;
    touch(dir.filePath("a.png"));
    FakeMediaEngine engine;
    MediaWorker worker(engine);
    bool called = false;
    {
        QObject context;
        reencodeImage(worker, dir.filePath(QStringLiteral("a.png")), QStringLiteral("png"),
                      ImageRequest{QStringLiteral("image/png"), 0.7, 0, true}, &context,
                      [&](const Result&) { called = true; });
    }
    // The job still reaches the engine. Losing the context silences the answer but does not
    // withdraw the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.calls().isEmpty(); }, 20000));
    QTest::qWait(200);
    EXPECT_FALSE(called);
}

} // namespace
