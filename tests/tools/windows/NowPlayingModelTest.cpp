/*
 * Checks how NowPlayingModel turns the text of a reading into a track, and when it asks for the
 * next one. The fake source holds each reading open until the test answers it, and the fake clock
 * moves when told to, so overlaps and late answers can be staged exactly. Parsing is tested by
 * handing text straight to applyFallback; the other tests go through start, answer and stop.
 */
#include "tools/windows/NowPlayingModel.h"
#include "support/FakeNowPlayingSource.h"
#include "support/FakeSessionClock.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Track = NowPlayingModel::Track;

namespace {

QString fields(const QStringList& parts) {
    return parts.join(QChar(0x1F));
}

class NowPlayingModelTest : public ::testing::Test {
protected:
    TempLogFolder logs;
    FakeSessionClock clock;
    FakeNowPlayingSource source;
    // Built from source and clock, so it must be declared after them; members are destroyed in
    // reverse order, which also ends the model before the two it was given.
    NowPlayingModel model{source, clock};
};

} // namespace

TEST_F(NowPlayingModelTest, ReadingsParseToTheLetter) {
    const QDateTime now = clock.now();
    // Texts are trimmed, and a blank title together with a blank artist means no track; one of
    // them is enough. Only the exact state "Playing" counts as playing. A number must fill its
    // whole field: "1.5e2" is 150 and "+7" is 7, but " 3", "1,5" and "abc" give 0. A seventh field
    // is ignored.
    const struct {
        const char* name;
        std::optional<QString> output;
        std::optional<Track> track;
    } cases[] = {
        {"nothing", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"paused and blank", fields({"Paused", " ", "\n", "Album", "1", "2"}), std::nullopt},
        {"playing", fields({"Playing", "Song", "  The Band ", "", "245.5", "12"}),
         Track{"Song", "The Band", "", 245.5, 12, true, now}},
        {"paused", fields({"Paused", "Song", "Band", "LP", "1.5e2", "0"}),
         Track{"Song", "Band", "LP", 150, 0, false, now}},
        {"state case counts", fields({"playing", "Song", "", "", "1", "1"}),
         Track{"Song", "", "", 1, 1, false, now}},
        {"numbers are whole fields", fields({"Playing", "", "Band", "", " 3", "1,5"}),
         Track{"", "Band", "", 0, 0, true, now}},
        {"letters and signs", fields({"Playing", "S", "", "", "abc", "+7"}),
         Track{"S", "", "", 0, 7, true, now}},
        {"seven fields", fields({"Playing", "S", "A", "", "1", "2", "extra"}),
         Track{"S", "A", "", 1, 2, true, now}},
    };
    for (const auto& c : cases) {
        // Each case starts from a known track, so an expected empty result proves that the track
        // was cleared.
        model.applyFallback(fields({"Playing", "Before", "", "", "0", "0"}));
        model.applyFallback(c.output);
        EXPECT_EQ(model.track(), c.track) << c.name;
        EXPECT_FALSE(model.artwork()) << c.name;
    }
    // Five fields change nothing.
    model.applyFallback(fields({"Playing", "Kept", "", "", "0", "0"}));
    // Too short a reading is dropped, unlike an empty or absent one, which clears the track.
    model.applyFallback(fields({"Playing", "New", "", "", "0"}));
    EXPECT_EQ(model.track()->title, "Kept");
}

TEST_F(NowPlayingModelTest, OneReadingAtATimeAndNoneAppliedAfterStop) {
    model.start();
    model.start();
    EXPECT_EQ(source.reads, 1);
    // The second start adds neither a reading nor a second timer.
    EXPECT_EQ(clock.running(2s), 1);
    clock.advance(4s); // two ticks while the first reading is open
    EXPECT_EQ(source.reads, 1);
    source.answer(fields({"Playing", "Song", "Band", "", "10", "1"}));
    ASSERT_TRUE(model.track());
    clock.advance(2s);
    EXPECT_EQ(source.reads, 2);

    model.stop();
    EXPECT_FALSE(model.track());
    EXPECT_EQ(clock.running(2s), 0);
    // Answers the reading that was open when the model stopped. Its text is discarded, but the
    // reading counts as ended.
    source.answer(fields({"Playing", "Late", "", "", "1", "1"}));
    EXPECT_FALSE(model.track());
    model.start();
    EXPECT_EQ(source.reads, 3); // the earlier reading has ended, so a new one starts at once
}

TEST_F(NowPlayingModelTest, CommandsGoOutWhenConnectedAndAReadingFollows) {
    QDir().mkpath(logs.folder());
    source.connectable = false;
    model.start();
    source.answer(QString());
    model.send(NowPlayingModel::Command::nextTrack);
    EXPECT_TRUE(source.sent.isEmpty());
    // The fake clock stands still here, so this reading follows from the command and not from the
    // two second timer. It comes even though the command could not be sent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return source.reads == 2; }, 2000));
    source.answer(QString());
    QFile log(FileLog::shared().logPath());
    // Pending log lines must reach the file before it is read.
    FileLog::shared().drain();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("[ERROR] MediaRemote: dlopen failed"));

    model.stop();
    source.connectable = true;
    model.start();
    source.answer(QString());
    model.send(NowPlayingModel::Command::togglePlayPause);
    model.send(NowPlayingModel::Command::previousTrack);
    // Play/pause goes out as 2 and previous as 5, in the order sent; the next-track command that
    // failed earlier is not sent again.
    EXPECT_EQ(source.sent, (QList<int>{2, 5}));
}
