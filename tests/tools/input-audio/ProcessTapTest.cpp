#include "tools/input-audio/ProcessTap.h"
#include "core/UserDefaults.h"
#include "support/Eventually.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioStreams.h"
#include "support/StreamLevelPrinter.h"
#include "tools/input-audio/AudioMixerTool.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const StreamLevel kFull{{StreamLevel::kNormal, StreamLevel::kNormal}, false};

TEST(ProcessTap, ScalesAmplitudeAndClampsTheGain) {
    const StreamLevel half = ProcessTap::scaled(kFull, 0.5f);
    const double amplitude = std::pow(double(half.channels[0]) / StreamLevel::kNormal, 3.0);
    EXPECT_NEAR(amplitude, 0.5, 1e-4);
    EXPECT_FALSE(half.muted);
    EXPECT_EQ(ProcessTap::scaled(kFull, 1.5f), kFull);
    for (float silent : {0.0f, -0.2f, std::nanf("")})
        EXPECT_EQ(ProcessTap::scaled(kFull, silent), (StreamLevel{kFull.channels, true})) << silent;
}

TEST(ProcessTap, FollowsNewStreamsOfItsApplicationAtTheLevelFromBeforeTheStage) {
    FakeAudioStreams streams;
    auto defaults = UserDefaults::inMemory();
    StageJournal journal(*defaults);
    const quint32 first = streams.add(7, "Player", 7);
    const quint32 other = streams.add(8, "Other", 8);
    ProcessTap tap(streams, journal, 7, 0.5f);
    ASSERT_TRUE(tap.start());
    EXPECT_TRUE(tap.start()); // already active: nothing more
    EXPECT_EQ(tap.heldStreams(), QList<quint32>{first});

    // The server starts the application's next stream at the stage's level; the stage holds it at
    // the user's level times the gain, not twice reduced.
    const quint32 second = streams.add(7, "Player", 7);
    EXPECT_TRUE(eventually([&] { return tap.heldStreams() == QList<quint32>{first, second}; }));
    EXPECT_EQ(streams.streams[second].level, ProcessTap::scaled(kFull, 0.5f));
    EXPECT_EQ(streams.streams[other].level, kFull);

    tap.setGain(0.0f);
    EXPECT_TRUE(streams.streams[first].level.muted);
    tap.stop();
    tap.stop();
    EXPECT_EQ(streams.streams[first].level, kFull);
    EXPECT_EQ(streams.streams[second].level, kFull);
    EXPECT_FALSE(streams.memory.contains(FakeAudioStreams::keyOf("Player"))); // as before the stage
    EXPECT_FALSE(defaults->contains(StageJournal::kKey));
}

TEST(ProcessTap, TheJournalKeepsTheUsersLevelUntilItCameBack) {
    FakeAudioStreams streams;
    auto defaults = UserDefaults::inMemory();
    const StreamLevel chosen{{0xC000, 0xC000}, false};
    const StreamLevel changed{{0x8000, 0x8000}, false};
    const quint32 first = streams.add(7, "Player", 7);
    streams.userSets(first, chosen);
    const quint32 namesake = streams.add(8, "Player", 8);
    streams.streams[namesake].binary = "other-binary"; // another application of the same name
    const StreamLevel namesakeLevel = streams.streams[namesake].level;
    {
        StageJournal journal(*defaults);
        ProcessTap tap(streams, journal, 7, 0.5f);
        ASSERT_TRUE(tap.start());
        ASSERT_EQ(journal.entries().size(), 1);
        EXPECT_EQ(journal.entries()[0].level, chosen);
        EXPECT_EQ(journal.entries()[0].memoryKey, FakeAudioStreams::keyOf("Player"));

        streams.userSets(first, changed); // the desktop's settings, during the stage
        EXPECT_TRUE(
            eventually([&] { return streams.streams[first].level == ProcessTap::scaled(changed, 0.5f); }));
        EXPECT_EQ(journal.entries()[0].level, changed);
        streams.reachable = false;
        tap.stop();
        streams.reachable = true;
    }
    EXPECT_EQ(streams.streams[first].level, ProcessTap::scaled(changed, 0.5f));
    const quint32 restarted = streams.add(9, "Player", 9);
    streams.userSets(restarted, chosen); // whatever the server remembers now

    StageJournal nextLaunch(*defaults);
    streams.reachable = false;
    nextLaunch.restoreLeftovers(streams);
    EXPECT_EQ(nextLaunch.entries().size(), 1);
    streams.reachable = true;
    nextLaunch.restoreLeftovers(streams);
    EXPECT_TRUE(nextLaunch.entries().isEmpty());
    EXPECT_EQ(streams.streams[first].level, changed);
    EXPECT_EQ(streams.streams[restarted].level, changed);
    EXPECT_EQ(streams.memory[FakeAudioStreams::keyOf("Player")], changed);
    EXPECT_EQ(streams.streams[namesake].level, namesakeLevel);
}

TEST(ProcessTap, WithoutStreamsItDoesNotStart) {
    FakeAudioStreams streams;
    auto defaults = UserDefaults::inMemory();
    StageJournal journal(*defaults);
    ProcessTap tap(streams, journal, 42, 0.5f);
    EXPECT_FALSE(tap.start());
    EXPECT_FALSE(tap.isActive());
}

TEST(AudioMixerTool, NewStreamsTakeThePaletteByPositionAndKeepTheirChoices) {
    FakeAudioDevices devices;
    FakeAudioStreams streams;
    auto defaults = UserDefaults::inMemory();
    AudioMixerTool tool(devices, streams, *defaults);
    EXPECT_EQ(tool.status(), "Output 0%"); // no output device
    for (quint32 pid = 1; pid <= 8; ++pid)
        streams.add(pid, QStringLiteral("App %1").arg(pid), pid);
    tool.refresh();
    ASSERT_EQ(tool.streams().size(), 8);
    EXPECT_EQ(tool.streams()[7].tint, QColor(0x1E, 0x90, 0xFF));

    tool.setVolume(3, 0.5f);
    tool.setVolume(99, 0.5f); // unknown: nothing
    streams.remove(0);        // App 1 stops
    tool.refresh();
    EXPECT_EQ(tool.streams()[1].id, 3u);
    EXPECT_FLOAT_EQ(tool.streams()[1].volume, 0.5f);
    EXPECT_EQ(tool.streams()[1].tint, AudioMixerTool::palette[2]);
    EXPECT_NE(tool.tap(3), nullptr);
}

} // namespace
