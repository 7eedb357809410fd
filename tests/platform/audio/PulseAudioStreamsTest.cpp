/*
 * Plays tones from separate processes and checks how their streams are listed, changed and
 * remembered by the PulseAudio server. The central rule is that a level set through the streams
 * object affects the running stream only, while a change made by another client is remembered for
 * the application's next start. Restarting a player is how the tests read that memory, because a
 * new stream takes its level from it. Since the server answers in its own time, most checks poll
 * until the expected state appears.
 */
#include "platform/audio/PulseAudioStreams.h"
#include "platform/audio/PulseAudioConnection.h"
#include "support/Eventually.h"
#include "support/PulseAudioSuite.h"
#include "support/StreamLevelPrinter.h"
#include "support/TonePlayer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

class PulseAudioStreamsTest : public PulseAudioSuite {
protected:
    std::optional<PlaybackStream> streamOf(const TonePlayer& player) { return player.streamIn(streams); }

    // On a timeout this returns a default stream instead of failing, so it is the caller's
    // comparison that reports the missing player.
    PlaybackStream waitForStream(const TonePlayer& player) {
        std::optional<PlaybackStream> found;
        eventually([&] { return (found = streamOf(player)).has_value(); });
        return found.value_or(PlaybackStream{});
    }

    // The level a freshly started player of the application gets from the server's memory.
    StreamLevel levelAfterRestart(TonePlayer& player) {
        player.stop();
        EXPECT_TRUE(player.start());
        return waitForStream(player).level;
    }

    // A change through another client, as the desktop's sound settings make it.
    void pactlSets(const TonePlayer& player, const QString& what, const QString& value) {
        const PlaybackStream stream = waitForStream(player);
        server->pactl({"set-sink-input-" + what, QString::number(stream.index), value});
        // The stream was fetched before pactl ran, so this is still the old level. The value
        // passed in must differ from it, or the wait below can only time out.
        const StreamLevel before = stream.level;
        ASSERT_TRUE(eventually([&] { return waitForStream(player).level != before; })) << what.toStdString();
    }

    PulseAudioConnection connection;
    PulseAudioStreams streams{connection};
};

// Gives every channel the same value: levelAt(0x4000, 2) is {16384, 16384}, not muted. The
// parentheses select the list's size-and-value constructor; braces would mean a list of elements.
StreamLevel levelAt(quint32 value, qsizetype channels, bool muted = false) {
    return StreamLevel{QList<quint32>(channels, value), muted};
}

TEST_F(PulseAudioStreamsTest, ListsEachPlayerWithItsProcessNameAndMemoryAndReportsChanges) {
    QSignalSpy changes(&streams, &AudioStreams::playbackStreamsChanged);
    ASSERT_TRUE(streams.playbackStreams().has_value()); // connected: the server reports from now on
    TonePlayer player("Tone One");
    ASSERT_TRUE(player.start());
    const PlaybackStream stream = waitForStream(player);
    EXPECT_EQ(stream.appName, "Tone One");
    EXPECT_EQ(stream.processObject, quint32(player.pid()));
    EXPECT_EQ(stream.memoryKey, "sink-input-by-application-name:Tone One");
    EXPECT_FALSE(stream.corked);
    // The channel count is taken from the stream itself, so the check holds for mono and stereo
    // alike.
    EXPECT_EQ(stream.level, levelAt(StreamLevel::kNormal, stream.level.channels.size()));
    EXPECT_TRUE(eventually([&] { return changes.size() >= 1; }));

    // Stopping has to come last, because the volume change needs a stream that is still there.
    for (const auto& change : {std::function<void()>([&] { pactlSets(player, "volume", "30000"); }),
                               std::function<void()>([&] { player.stop(); })}) {
        // Counted before the change, so signals from earlier steps can't satisfy the wait.
        const qsizetype seen = changes.size();
        change();
        EXPECT_TRUE(eventually([&] { return changes.size() > seen; }));
    }
    EXPECT_FALSE(streamOf(player).has_value());
}

TEST_F(PulseAudioStreamsTest, ALevelSetHereLeavesTheServersMemoryAsItWas) {
    struct Case {
        const char* app;
        std::function<void(TonePlayer&)> userChoice; // through another client, remembered
        StreamLevel remembered;                      // on two channels; fitted below
    };
    const QList<Case> cases = {
        {"Memory None", [](TonePlayer&) {}, levelAt(StreamLevel::kNormal, 2)},
        {"Memory Volume", [&](TonePlayer& p) { pactlSets(p, "volume", "49152"); }, levelAt(49152, 2)},
        {"Memory Mute", [&](TonePlayer& p) { pactlSets(p, "mute", "1"); },
         levelAt(StreamLevel::kNormal, 2, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        TonePlayer player(c.app);
        ASSERT_TRUE(player.start());
        c.userChoice(player);
        const PlaybackStream stream = waitForStream(player);
        // Spreads the first remembered value over the channels the stream really has: {49152,
        // 49152} becomes {49152} for a mono stream.
        const StreamLevel remembered{levelAt(c.remembered.channels[0], stream.level.channels.size()).channels,
                                     c.remembered.muted};
        ASSERT_EQ(stream.level, remembered);

        // Both levels differ from every remembered one, so if either had leaked into the server's
        // memory, the restart below would show it.
        for (const StreamLevel& set : {levelAt(0x4000, stream.level.channels.size()),
                                       levelAt(0x2000, stream.level.channels.size(), true)}) {
            ASSERT_TRUE(streams.setLevel(stream.index, set));
            EXPECT_EQ(waitForStream(player).level, set);
        }
        EXPECT_EQ(levelAfterRestart(player), remembered);
    }
}

TEST_F(PulseAudioStreamsTest, AMemoryIsWrittenAndForgotten) {
    TonePlayer player("Tone Written");
    ASSERT_TRUE(player.start());
    // The channel count and the key are read while the player runs, as its stream is gone after
    // the stop.
    const qsizetype channels = waitForStream(player).level.channels.size();
    const QString key = waitForStream(player).memoryKey;
    player.stop();

    ASSERT_TRUE(streams.setRemembered(RememberedLevel{key, levelAt(0x3000, channels, true)}));
    ASSERT_TRUE(player.start());
    EXPECT_EQ(waitForStream(player).level, levelAt(0x3000, channels, true));
    player.stop();
    // No level means the entry is removed, so the next start is back at normal volume and unmuted.
    ASSERT_TRUE(streams.setRemembered(RememberedLevel{key, std::nullopt}));
    ASSERT_TRUE(player.start());
    EXPECT_EQ(waitForStream(player).level, levelAt(StreamLevel::kNormal, channels));
}

TEST_F(PulseAudioStreamsTest, UnknownStreamsBadLevelsAndAMissingServerAreRefused) {
    EXPECT_FALSE(streams.setLevel(999999, levelAt(StreamLevel::kNormal, 2)));
    EXPECT_FALSE(streams.setLevel(999999, StreamLevel{}));

    const QByteArray address = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/quinble/native");
    PulseAudioConnection nowhere;
    PulseAudioStreams away(nowhere); // connects on first use
    EXPECT_FALSE(away.playbackStreams().has_value());
    EXPECT_FALSE(away.setLevel(0, levelAt(StreamLevel::kNormal, 2)));
    EXPECT_FALSE(away.setRemembered(RememberedLevel{"sink-input-by-application-name:x", std::nullopt}));
    // Put back only after the last call on the unconnected object, which looks up its server when
    // first used.
    qputenv("PULSE_SERVER", address);
}

} // namespace
