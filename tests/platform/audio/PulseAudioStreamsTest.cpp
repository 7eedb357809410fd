#include "platform/audio/PulseAudioStreams.h"
#include "platform/audio/PulseAudioConnection.h"
#include "support/PulseAudioServer.h"
#include "support/StreamLevelPrinter.h"
#include "support/TonePlayer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class PulseAudioStreamsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new PulseAudioServer;
        ASSERT_TRUE(server->start());
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    std::optional<PlaybackStream> streamOf(const TonePlayer& player) {
        for (const PlaybackStream& stream : streams.playbackStreams()) {
            if (stream.pid == player.pid())
                return stream;
        }
        return std::nullopt;
    }

    PlaybackStream waitForStream(const TonePlayer& player) {
        std::optional<PlaybackStream> found;
        eventually([&] { return (found = streamOf(player)).has_value(); });
        return found.value_or(PlaybackStream{});
    }

    // The level a freshly started player of the application gets from the server.
    StreamLevel levelAfterRestart(TonePlayer& player) {
        player.stop();
        EXPECT_TRUE(player.start());
        return waitForStream(player).level;
    }

    static PulseAudioServer* server;
    PulseAudioConnection connection;
    PulseAudioStreams streams{connection};
};

PulseAudioServer* PulseAudioStreamsTest::server = nullptr;

StreamLevel levelAt(quint32 value, int channels) {
    return StreamLevel{QList<quint32>(channels, value), false};
}

TEST_F(PulseAudioStreamsTest, ListsEachPlayerWithItsProcessAndName) {
    QSignalSpy changes(&streams, &AudioStreams::playbackStreamsChanged);
    TonePlayer player("Tone One");
    ASSERT_TRUE(player.start());
    const PlaybackStream stream = waitForStream(player);
    EXPECT_EQ(stream.appName, "Tone One");
    EXPECT_EQ(stream.processObject, quint32(player.pid()));
    EXPECT_FALSE(stream.corked);
    EXPECT_EQ(stream.level, levelAt(StreamLevel::kNormal, stream.level.channels.size()));
    EXPECT_TRUE(eventually([&] { return changes.size() >= 1; }));

    const qsizetype seen = changes.size();
    player.stop();
    EXPECT_TRUE(eventually([&] { return changes.size() > seen; }));
    EXPECT_FALSE(streamOf(player).has_value());
}

TEST_F(PulseAudioStreamsTest, TheServerRemembersALevelAndGetsItsMemoryPutBack) {
    TonePlayer player("Tone Two");
    ASSERT_TRUE(player.start());
    const PlaybackStream first = waitForStream(player);
    const int channels = first.level.channels.size();
    ASSERT_GT(channels, 0);
    const StreamLevel chosen = levelAt(0xC000, channels);
    ASSERT_TRUE(streams.setLevel(first.index, chosen));
    EXPECT_EQ(waitForStream(player).level, chosen);
    EXPECT_EQ(levelAfterRestart(player), chosen);

    const std::optional<RememberedLevel> before = streams.remembered(waitForStream(player).index);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->key, "sink-input-by-application-name:Tone Two");
    EXPECT_EQ(before->level, chosen);

    // A changed level outlives the stream...
    ASSERT_TRUE(
        streams.setLevel(waitForStream(player).index, StreamLevel{levelAt(0x4000, channels).channels, true}));
    player.stop();
    ASSERT_TRUE(player.start());
    EXPECT_EQ(waitForStream(player).level.channels, levelAt(0x4000, channels).channels);
    // ...until the memory is put back.
    player.stop();
    ASSERT_TRUE(streams.setRemembered(*before));
    ASSERT_TRUE(player.start());
    EXPECT_EQ(waitForStream(player).level, chosen);
}

TEST_F(PulseAudioStreamsTest, ForgettingAMemoryStartsTheApplicationAtFullLevel) {
    TonePlayer player("Tone Three");
    ASSERT_TRUE(player.start());
    const PlaybackStream stream = waitForStream(player);
    const int channels = stream.level.channels.size();
    ASSERT_TRUE(streams.setLevel(stream.index, levelAt(0x2000, channels)));
    player.stop();
    ASSERT_TRUE(
        streams.setRemembered(RememberedLevel{"sink-input-by-application-name:Tone Three", std::nullopt}));
    ASSERT_TRUE(player.start());
    EXPECT_EQ(waitForStream(player).level, levelAt(StreamLevel::kNormal, channels));
}

TEST_F(PulseAudioStreamsTest, UnknownStreamsAndBadLevelsAreRefused) {
    EXPECT_FALSE(streams.setLevel(999999, levelAt(StreamLevel::kNormal, 2)));
    EXPECT_FALSE(streams.setLevel(999999, StreamLevel{}));
    EXPECT_FALSE(streams.remembered(999999).has_value());
}

} // namespace
