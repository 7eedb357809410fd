#include "tools/input-audio/AudioMixerTool.h"
#include "core/UserDefaults.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/audio/PulseAudioStreams.h"
#include "support/PulseAudioServer.h"
#include "support/StreamLevelPrinter.h"
#include "support/TonePlayer.h"
#include "tools/input-audio/ProcessTap.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The mixer against a private sound server, with players in child processes.
class AudioMixerToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new PulseAudioServer;
        ASSERT_TRUE(server->start());
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    std::unique_ptr<AudioMixerTool> makeTool() {
        return std::make_unique<AudioMixerTool>(devices, streams, *defaults, 20ms);
    }

    std::optional<PlaybackStream> streamOf(const TonePlayer& player) {
        for (const PlaybackStream& stream : streams.playbackStreams()) {
            if (stream.pid == player.pid())
                return stream;
        }
        return std::nullopt;
    }

    StreamLevel levelOf(const TonePlayer& player) {
        std::optional<PlaybackStream> found;
        eventually([&] { return (found = streamOf(player)).has_value(); });
        return found ? found->level : StreamLevel{};
    }

    void startAndSee(TonePlayer& player) {
        ASSERT_TRUE(player.start());
        ASSERT_TRUE(eventually([&] { return streamOf(player).has_value(); }));
    }

    // The user's own level for the player's application, remembered by the server.
    StreamLevel chooseLevel(TonePlayer& player, quint32 value) {
        const PlaybackStream stream = *streamOf(player);
        const StreamLevel level{QList<quint32>(stream.level.channels.size(), value), false};
        EXPECT_TRUE(streams.setLevel(stream.index, level));
        // The server stores it a moment later.
        EXPECT_TRUE(eventually([&] {
            const auto memory = streams.remembered(stream.index);
            return memory && memory->level == level;
        }));
        return level;
    }

    StreamLevel levelAfterRestart(TonePlayer& player) {
        player.stop();
        EXPECT_TRUE(player.start());
        return levelOf(player);
    }

    static PulseAudioServer* server;
    PulseAudioConnection connection;
    PulseAudioDevices devices{connection};
    PulseAudioStreams streams{connection};
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
};

PulseAudioServer* AudioMixerToolTest::server = nullptr;

TEST_F(AudioMixerToolTest, AStageExistsExactlyBelowFullVolumeOrWhenMuted) {
    TonePlayer player("Mixer Steps");
    startAndSee(player);
    const StreamLevel full = levelOf(player);
    auto tool = makeTool();
    tool->refresh();
    const quint32 id = quint32(player.pid());
    ASSERT_EQ(tool->streams().size(), 1);
    ASSERT_EQ(tool->streams()[0].id, id);

    struct Step {
        const char* what;
        std::function<void()> act;
        std::optional<float> gain; // none: no stage
        StreamLevel level;
    };
    const StreamLevel muted{full.channels, true};
    const QList<Step> steps = {
        {"0.999", [&] { tool->setVolume(id, 0.999f); }, std::nullopt, full},
        {"0.998", [&] { tool->setVolume(id, 0.998f); }, 0.998f, ProcessTap::scaled(full, 0.998f)},
        {"0.25", [&] { tool->setVolume(id, 0.25f); }, 0.25f, ProcessTap::scaled(full, 0.25f)},
        {"back to 1", [&] { tool->setVolume(id, 1.0f); }, std::nullopt, full},
        {"mute at 1", [&] { tool->toggleMute(id); }, 0.0f, muted},
        {"drag while muted", [&] { tool->setVolume(id, 0.5f); }, 0.0f, muted},
        {"unmute at 0.5", [&] { tool->toggleMute(id); }, 0.5f, ProcessTap::scaled(full, 0.5f)},
        {"up to 1", [&] { tool->setVolume(id, 1.0f); }, std::nullopt, full},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const ProcessTap* tap = tool->tap(id);
        ASSERT_EQ(tap != nullptr, step.gain.has_value());
        if (tap) {
            EXPECT_FLOAT_EQ(tap->gain(), *step.gain);
            EXPECT_TRUE(tap->isActive());
        }
        EXPECT_EQ(levelOf(player), step.level);
    }
    EXPECT_TRUE(tool->streams()[0].volume == 1.0f && !tool->streams()[0].muted);
}

TEST_F(AudioMixerToolTest, StatusCountsPlayingAppsOrShowsTheOutput) {
    auto tool = makeTool();
    tool->applyMasterVolume(0.125f);
    tool->refresh();
    EXPECT_EQ(tool->status(), "Output 13%");
    EXPECT_FLOAT_EQ(tool->masterVolume(), 0.125f);

    TonePlayer a("Status A"), b("Status B"), c("Status C");
    for (TonePlayer* player : {&a, &b, &c})
        startAndSee(*player);
    tool->refresh();
    EXPECT_EQ(tool->status(), "3 apps playing");
    QStringList names;
    for (const AppAudioStream& stream : tool->streams())
        names.append(stream.name);
    EXPECT_EQ(names, (QStringList{"Status A", "Status B", "Status C"}));
    EXPECT_EQ(tool->streams()[1].tint, AudioMixerTool::palette[1]);

    b.stop();
    c.stop();
    tool->refresh();
    EXPECT_EQ(tool->status(), "1 app playing");
    tool->applyMasterVolume(1.0f);
}

TEST_F(AudioMixerToolTest, TheUsersLevelComesBackAfterTheStageAlsoForTheNextPlayer) {
    TonePlayer player("Mixer Restore");
    startAndSee(player);
    const StreamLevel chosen = chooseLevel(player, 0xC000);
    auto tool = makeTool();
    tool->refresh();
    const quint32 id = quint32(player.pid());

    tool->setVolume(id, 0.5f);
    tool->setVolume(id, 0.2f);
    tool->toggleMute(id);
    EXPECT_NE(levelOf(player), chosen);
    tool->toggleMute(id);
    tool->setVolume(id, 1.0f);
    EXPECT_EQ(tool->tapCount(), 0);
    EXPECT_EQ(levelOf(player), chosen);
    EXPECT_EQ(levelAfterRestart(player), chosen);
}

TEST_F(AudioMixerToolTest, AnApplicationThatQuitsUnderAStageRestartsAtItsOwnLevel) {
    TonePlayer player("Mixer Quit");
    startAndSee(player);
    const StreamLevel chosen = chooseLevel(player, 0xB000);
    auto tool = makeTool();
    tool->refresh();
    tool->setVolume(quint32(player.pid()), 0.3f);
    ASSERT_EQ(tool->tapCount(), 1);

    player.stop();
    // The stage hears of the ended stream and puts the server's memory back.
    ASSERT_TRUE(eventually([&] {
        return tool->tap(quint32(player.pid())) == nullptr ||
               tool->tap(quint32(player.pid()))->heldStreams().isEmpty();
    }));
    ASSERT_TRUE(player.start());
    EXPECT_EQ(levelOf(player), chosen);
}

TEST_F(AudioMixerToolTest, QuittingAndCrashingLeaveNoApplicationQuieter) {
    TonePlayer quitting("Mixer Quitting"), crashing("Mixer Crash");
    startAndSee(quitting);
    startAndSee(crashing);
    const StreamLevel quitChosen = chooseLevel(quitting, 0xA000);
    const StreamLevel crashChosen = chooseLevel(crashing, 0x9000);

    auto tool = makeTool();
    tool->refresh();
    tool->setVolume(quint32(quitting.pid()), 0.1f);
    tool.reset(); // the program quits
    EXPECT_EQ(levelOf(quitting), quitChosen);

    // A mixer that never gets to clean up: its journal is all the next launch has.
    auto crashed = makeTool();
    crashed->refresh();
    crashed->toggleMute(quint32(crashing.pid()));
    EXPECT_TRUE(levelOf(crashing).muted);
    EXPECT_TRUE(defaults->contains(StageJournal::kKey));
    crashed->stopMonitoring();
    AudioMixerTool* leaked = crashed.release();
    Q_UNUSED(leaked);

    auto relaunched = makeTool();
    EXPECT_EQ(levelOf(crashing), crashChosen);
    EXPECT_FALSE(defaults->contains(StageJournal::kKey));
    EXPECT_EQ(levelAfterRestart(crashing), crashChosen);
}

TEST_F(AudioMixerToolTest, TheMonitorRefreshesWithOneTimerAndDropsStagesOfSilentApps) {
    TonePlayer player("Mixer Monitor");
    startAndSee(player);
    auto tool = makeTool();
    tool->startMonitoring();
    tool->startMonitoring();
    EXPECT_TRUE(tool->isMonitoring());
    tool->setVolume(quint32(player.pid()), 0.4f);
    ASSERT_EQ(tool->tapCount(), 1);

    player.stop();
    EXPECT_TRUE(eventually([&] { return tool->streams().isEmpty() && tool->tapCount() == 0; }));
    tool->stopMonitoring();
    EXPECT_FALSE(tool->isMonitoring());
}

} // namespace
