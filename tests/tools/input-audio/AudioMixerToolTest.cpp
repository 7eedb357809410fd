/*
 * Drives the mixer against a running PulseAudio server and compares what the server holds for a
 * stream with the level the user chose. While an application is below full volume or muted in the
 * mixer, a ProcessTap holds its stream at a scaled copy of the user's level, and a journal in
 * UserDefaults marks that a level has to be given back. The tests follow one rule through slider
 * moves, outside changes, quitting players, signals and a crash: when the stage ends, the user's
 * level returns, and the server never remembers the scaled one. Most tests choose a level first
 * and make the tool afterwards.
 */
#include "tools/input-audio/AudioMixerTool.h"
#include "core/UserDefaults.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/audio/PulseAudioStreams.h"
#include "support/Eventually.h"
#include "support/PulseAudioSuite.h"
#include "support/StreamLevelPrinter.h"
#include "support/TonePlayer.h"
#include "tools/input-audio/ProcessTap.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The mixer against a private sound server, with players in child processes. Levels the user
// chooses are set through pactl, another client of the server, as the desktop's settings do.
class AudioMixerToolTest : public PulseAudioSuite {
protected:
    // Each test makes its tool itself, so that players and levels can be in place before the tool
    // exists. The tool writes its journal to the fixture's `defaults`, where a test can look for
    // it.
    std::unique_ptr<AudioMixerTool> makeTool() {
        return std::make_unique<AudioMixerTool>(devices, streams, *defaults, 20ms);
    }

    std::optional<PlaybackStream> streamOf(const TonePlayer& player) { return player.streamIn(streams); }

    // Waits for the stream to appear, not for its level to settle; a test that expects a later
    // change has to poll this method. If no stream appears, the default level it returns fails a
    // comparison with a real one.
    StreamLevel levelOf(const TonePlayer& player) {
        std::optional<PlaybackStream> found;
        eventually([&] { return (found = streamOf(player)).has_value(); });
        return found ? found->level : StreamLevel{};
    }

    // A started player is not yet known here: its stream shows up in `streams` only after the
    // server has reported it. Tests that call refresh() next depend on this wait.
    void startAndSee(TonePlayer& player) {
        ASSERT_TRUE(player.start());
        ASSERT_TRUE(eventually([&] { return streamOf(player).has_value(); }));
    }

    // Sets the stream's volume or mute through pactl and waits until the stream shows `expected`.
    void pactlSets(const TonePlayer& player, const QString& what, const QString& value,
                   const StreamLevel& expected) {
        // pactl addresses a stream by its index, which is looked up on each call because a
        // restarted player gets a new stream. "volume" gives the command set-sink-input-volume.
        server->pactl({"set-sink-input-" + what, QString::number(streamOf(player)->index), value});
        ASSERT_TRUE(eventually([&] { return levelOf(player) == expected; })) << what.toStdString();
    }

    // The user's own level for the player's application, which the server remembers.
    StreamLevel chooseLevel(TonePlayer& player, quint32 value) {
        // Gives each channel the same value and clears the mute. PulseAudio's full volume is
        // 0x10000, so 0xC000 on a stereo stream means {49152, 49152}, or 75%.
        const StreamLevel level{QList<quint32>(levelOf(player).channels.size(), value), false};
        pactlSets(player, "volume", QString::number(value), level);
        return level;
    }

    // Shows what the server has remembered: a new stream starts at the stored level, so a scaled
    // level that had leaked into that memory would come back here.
    StreamLevel levelAfterRestart(TonePlayer& player) {
        player.stop();
        EXPECT_TRUE(player.start());
        return levelOf(player);
    }

    PulseAudioConnection connection;
    // Devices and streams both work through the connection, which therefore has to be declared
    // before them and outlive them.
    PulseAudioDevices devices{connection};
    PulseAudioStreams streams{connection};
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
};

TEST_F(AudioMixerToolTest, AStageExistsExactlyBelowFullVolumeOrWhenMuted) {
    TonePlayer player("Mixer Steps");
    startAndSee(player);
    // Read before the tool exists, so this is the player's own level, the one all later steps are
    // scaled from.
    const StreamLevel full = levelOf(player);
    auto tool = makeTool();
    tool->refresh();
    const quint32 id = quint32(player.pid());
    ASSERT_EQ(tool->streams().size(), 1);
    ASSERT_EQ(tool->streams()[0].id, id);

    struct Step {
        const char* what;
        std::function<void()> act;
        // Also tells whether a stage is expected at all: with no value, tap() must return null.
        std::optional<float> gain; // none: no stage
        StreamLevel level;
    };
    // Muting sets only the server's mute flag and leaves the channels at the user's level. That is
    // why the drag to 0.5 while muted expects the same level as before.
    const StreamLevel muted{full.channels, true};
    // Each step starts from the state the one before left, so the order is part of the test. 0.999
    // already counts as full and makes no stage, while 0.998 does. The 0.5 dragged while muted
    // shows only when the mute is lifted.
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
        // Fetched again after each step, because a stage ends at full volume and an old pointer
        // could then refer to a tap that is gone.
        const ProcessTap* tap = tool->tap(id);
        // An ASSERT, because the lines below read *step.gain, which has a value only if this
        // holds.
        ASSERT_EQ(tap != nullptr, step.gain.has_value());
        if (tap) {
            EXPECT_FLOAT_EQ(tap->gain(), *step.gain);
            EXPECT_TRUE(tap->isActive());
        }
        EXPECT_EQ(levelOf(player), step.level);
    }
    EXPECT_TRUE(tool->streams()[0].volume == 1.0f && !tool->streams()[0].muted);
    // No stage is left, so there must be no journal entry that a later launch would act on.
    EXPECT_FALSE(defaults->contains(StageJournal::kKey));
}

TEST_F(AudioMixerToolTest, StatusCountsPlayingAppsOrShowsTheOutput) {
    auto tool = makeTool();
    // 0.125 is 12.5%, which the status rounds up to 13%.
    tool->applyMasterVolume(0.125f);
    tool->refresh();
    EXPECT_EQ(tool->status(), "Output 13%");
    EXPECT_FLOAT_EQ(tool->masterVolume(), 0.125f);

    TonePlayer a("Status A"), b("Status B"), c("Status C");
    for (TonePlayer* player : {&a, &b, &c})
        startAndSee(*player);
    // This tool is not monitoring, so the test itself has to refresh the list before it reads the
    // status.
    tool->refresh();
    EXPECT_EQ(tool->status(), "3 apps playing");
    QStringList names;
    for (const AppAudioStream& stream : tool->streams())
        names.append(stream.name);
    EXPECT_EQ(names, (QStringList{"Status A", "Status B", "Status C"}));
    // The tint follows from the place in the list: the second application gets the second palette
    // colour.
    EXPECT_EQ(tool->streams()[1].tint, AudioMixerTool::palette[1]);

    b.stop();
    c.stop();
    // The server drops the two streams a moment after their players end.
    EXPECT_TRUE(eventually([&] {
        // The refresh belongs inside the poll; without it the status would go on describing the
        // old list.
        tool->refresh();
        return tool->status() == "1 app playing";
    })) << tool->status().toStdString();
    tool->applyMasterVolume(1.0f);
}

// The server keeps one memory for every stream of a media role: a stage on one application must
// not reach another that starts meanwhile, nor outlast the stage.
TEST_F(AudioMixerToolTest, AnotherApplicationOfTheSameRoleStartsAtTheUsersLevel) {
    TonePlayer staged("Role Staged", "music"), other("Role Other", "music");
    startAndSee(staged);
    // Set on one player, but stored by the server for the role "music" that both players share.
    const StreamLevel chosen = chooseLevel(staged, 0xC000);
    auto tool = makeTool();
    tool->refresh();
    const quint32 id = quint32(staged.pid());
    // Lowered and muted together, so that neither the scaled volume nor the mute may show up in
    // the other player.
    tool->setVolume(id, 0.5f);
    tool->toggleMute(id);

    // The other player never had a level of its own set. It starts at the chosen one only if the
    // role's memory still holds that and not the stage's level.
    startAndSee(other);
    EXPECT_EQ(levelOf(other), chosen);
    tool->toggleMute(id);
    tool->setVolume(id, 0.2f);
    tool->refresh();
    EXPECT_EQ(levelOf(staged), ProcessTap::scaled(chosen, 0.2f));
    EXPECT_EQ(levelOf(other), chosen);
    // The restart reads the role's memory again, now after the stage has changed while both were
    // playing.
    EXPECT_EQ(levelAfterRestart(other), chosen);

    tool->setVolume(id, 1.0f);
    EXPECT_EQ(levelOf(staged), chosen);
    EXPECT_EQ(levelOf(other), chosen);
    EXPECT_EQ(levelAfterRestart(other), chosen);
}

TEST_F(AudioMixerToolTest, AChangeFromOutsideDuringAStageBecomesTheUsersLevel) {
    struct Case {
        const char* what;
        QString value;
        // For the mute case this stays 0xC000: the outside client changed only the flag, so the
        // volume the user chose earlier still counts, not the scaled one on the stream.
        quint32 channel; // the user's level afterwards
        bool muted;
    };
    // pactl takes a bare number as a raw volume, so 32768 is half of PulseAudio's 65536. For mute,
    // "1" switches it on.
    const QList<Case> cases = {{"volume", "32768", 32768, false}, {"mute", "1", 0xC000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own application name, because the server remembers levels by
        // application.
        TonePlayer player(QStringLiteral("Outside %1").arg(c.what));
        startAndSee(player);
        const StreamLevel chosen = chooseLevel(player, 0xC000);
        auto tool = makeTool();
        tool->refresh();
        const quint32 id = quint32(player.pid());
        tool->setVolume(id, 0.5f);

        // What the user's level should be after the outside change, before any scaling by the
        // stage.
        const StreamLevel user{QList<quint32>(chosen.channels.size(), c.channel), c.muted};
        server->pactl(
            {"set-sink-input-" + QString(c.what), QString::number(streamOf(player)->index), c.value});
        // The stage goes on scaling the new level, also at the next slider move.
        EXPECT_TRUE(eventually([&] { return levelOf(player) == ProcessTap::scaled(user, 0.5f); }));
        // Scales from the new level. A stage that still held the old one would give scaled(chosen,
        // 0.25f) here.
        tool->setVolume(id, 0.25f);
        EXPECT_EQ(levelOf(player), ProcessTap::scaled(user, 0.25f));

        tool->setVolume(id, 1.0f);
        EXPECT_EQ(levelOf(player), user);
        EXPECT_EQ(levelAfterRestart(player), user);
    }
}

TEST_F(AudioMixerToolTest, AnApplicationThatQuitsUnderAStageRestartsAtItsOwnLevel) {
    TonePlayer player("Mixer Quit");
    startAndSee(player);
    const StreamLevel chosen = chooseLevel(player, 0xB000);
    auto tool = makeTool();
    tool->refresh();
    const quint32 id = quint32(player.pid());
    tool->setVolume(id, 0.3f);
    ASSERT_EQ(tool->tapCount(), 1);

    player.stop();
    // The player may start again only after the stage has let go of the old stream. The tap itself
    // is still there, since nothing has refreshed the tool's list since.
    ASSERT_TRUE(eventually([&] { return tool->tap(id)->heldStreams().isEmpty(); }));
    ASSERT_TRUE(player.start());
    // The new process has another pid than the staged one, and the server must not have kept the
    // level lowered to 0.3.
    EXPECT_EQ(levelOf(player), chosen);
}

TEST_F(AudioMixerToolTest, TheMonitorRefreshesWithOneTimerAndDropsStagesOfSilentApps) {
    TonePlayer player("Mixer Monitor");
    startAndSee(player);
    auto tool = makeTool();
    tool->startMonitoring();
    // A second start must not count: the single stopMonitoring() at the end has to be enough.
    tool->startMonitoring();
    EXPECT_TRUE(tool->isMonitoring());
    // No refresh() comes before this, so startMonitoring() must already have listed the player.
    tool->setVolume(quint32(player.pid()), 0.4f);
    ASSERT_EQ(tool->tapCount(), 1);

    player.stop();
    // The test does not refresh here either; the monitor has to notice the missing player and drop
    // its stage.
    EXPECT_TRUE(eventually([&] { return tool->streams().isEmpty() && tool->tapCount() == 0; }));
    EXPECT_FALSE(defaults->contains(StageJournal::kKey));
    tool->stopMonitoring();
    EXPECT_FALSE(tool->isMonitoring());
}

// The application runs in a child process with its settings in a file; the child's stage is on a
// player that the test starts.
class MixerChild {
public:
    // `volume` is passed on as text: a number such as "0.3", or "mute". The process does not start
    // before stage().
    MixerChild(const QString& settings, const TonePlayer& player, const QString& volume) {
        m_process.setProgram(QStringLiteral(QUINBLE_BINARY_DIR "/tests/quinble-mixer-child"));
        m_process.setArguments({settings, QString::number(player.pid()), volume});
        // The child's errors show up in the test's own output, while its standard output stays
        // readable here for the "staged" line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    // A failed assertion can leave a test before end() was called. The child must not outlive it,
    // and waiting after the kill lets QProcess see the exit.
    ~MixerChild() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // Returns once the child reports that its stage is set, so the caller may then check the
    // stream.
    bool stage() {
        m_process.start();
        // Data may arrive in pieces, so the loop reads on until a whole line is there, and that
        // first line decides. It gives up when ten seconds pass without data or the child ends.
        while (m_process.waitForReadyRead(10000)) {
            if (m_process.canReadLine())
                return m_process.readLine().trimmed() == "staged";
        }
        return false;
    }
    // True means that the child has ended, whatever its exit status. With SIGKILL that is as much
    // as can be expected.
    bool end(int signal) {
        ::kill(pid_t(m_process.processId()), signal);
        return m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

TEST_F(AudioMixerToolTest, TerminationSignalsGiveTheLevelBackBeforeTheProcessEnds) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("settings.json");
    // The three passes share one settings file, so each needs the one before to have removed its
    // journal entry.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TonePlayer player(QStringLiteral("Signal %1").arg(signal));
        startAndSee(player);
        const StreamLevel chosen = chooseLevel(player, 0xA000);
        MixerChild child(settings, player, "mute");
        ASSERT_TRUE(child.stage());
        EXPECT_TRUE(levelOf(player).muted);
        // The file is opened anew for each check, because the child, another process, writes it.
        EXPECT_TRUE(UserDefaults::atPath(settings)->contains(StageJournal::kKey));

        ASSERT_TRUE(child.end(signal));
        // Read after the child has ended: by then the level must already be back, with no later
        // launch to help.
        EXPECT_EQ(levelOf(player), chosen);
        EXPECT_FALSE(UserDefaults::atPath(settings)->contains(StageJournal::kKey));
        EXPECT_EQ(levelAfterRestart(player), chosen);
    }
}

TEST_F(AudioMixerToolTest, AfterACrashTheNextLaunchGivesTheLevelBackOnceTheServerIsThere) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("settings.json");
    TonePlayer player("Mixer Crash");
    startAndSee(player);
    const StreamLevel chosen = chooseLevel(player, 0x9000);
    {
        MixerChild child(settings, player, "0.3");
        ASSERT_TRUE(child.stage());
        // SIGKILL cannot be caught, so the child has no chance to clean up: the stream stays
        // scaled and the journal stays in the file.
        ASSERT_TRUE(child.end(SIGKILL));
    }
    EXPECT_EQ(levelOf(player), ProcessTap::scaled(chosen, 0.3f));
    // A second stream of the application started after the crash.
    TonePlayer again("Mixer Crash");
    startAndSee(again);
    // The same application name gives this stream the remembered level, which shows that the crash
    // left no scaled level in the server's memory.
    EXPECT_EQ(levelOf(again), chosen);

    // No server at the first launch: the journal waits for the next one.
    const std::unique_ptr<UserDefaults> stored = UserDefaults::atPath(settings);
    {
        const QByteArray address = qgetenv("PULSE_SERVER");
        // The connection made next finds no server at this address. The real address is put back
        // before the block ends, so that later connections and pactl reach the private server
        // again.
        qputenv("PULSE_SERVER", "unix:/nonexistent/quinble/native");
        PulseAudioConnection nowhere;
        PulseAudioStreams away(nowhere);
        AudioMixerTool launched(devices, away, *stored);
        qputenv("PULSE_SERVER", address);
    }
    // This launch could not give anything back, so it must keep the entry, or the level would be
    // lost for good.
    EXPECT_TRUE(stored->contains(StageJournal::kKey));
    EXPECT_EQ(levelOf(player), ProcessTap::scaled(chosen, 0.3f));

    // Making the tool is enough: the levels are checked without a refresh() or any other call. The
    // second stream was never lowered and must come through unchanged.
    AudioMixerTool relaunched(devices, streams, *stored);
    EXPECT_EQ(levelOf(player), chosen);
    EXPECT_EQ(levelOf(again), chosen);
    EXPECT_FALSE(stored->contains(StageJournal::kKey));
    again.stop();
    EXPECT_EQ(levelAfterRestart(player), chosen);
}

} // namespace
