#include "tools/input-audio/MicMuteTool.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/audio/PulseAudioDevices.h"
#include "support/PulseAudioServer.h"
#include "support/TestPorts.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The tool over fake ports: one microphone, a fake player, Alt+Super+M through the fake grabber.
struct MicFixture {
    explicit MicFixture(bool muted) {
        microphone = ports.audioDevices.add(true, "Microphone");
        ports.audioDevices.defaultInput = microphone;
        ports.audioDevices.devices[microphone].muted = muted;
    }
    MicMuteTool& tool() {
        if (!m_tool)
            m_tool = std::make_unique<MicMuteTool>(ports.audioDevices, ports.sounds, *ports.defaults,
                                                   ports.hotKeys);
        return *m_tool;
    }
    bool deviceMuted() { return ports.audioDevices.devices[microphone].muted; }

    TestPorts ports;
    quint32 microphone = 0;

private:
    std::unique_ptr<MicMuteTool> m_tool;
};

TEST(MicMuteTool, PushToTalkTable) {
    struct Case {
        bool pushToTalk;
        bool muted;
        bool down;
        bool mutedAfter;
        QStringList sounds;
    };
    const QList<Case> cases = {
        {true, true, true, false, {"Pop"}},   // hold to speak
        {true, true, false, true, {"Tink"}},  // release after a press that unmuted: muted again
        {true, false, true, false, {}},       // live: the press changes nothing
        {true, false, false, false, {}},      // live: the release changes nothing
        {false, true, true, false, {"Pop"}},  // toggle
        {false, false, true, true, {"Tink"}}, // toggle
        {false, true, false, true, {}},       // releases do nothing without push-to-talk
        {false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ptt=" << c.pushToTalk << " muted=" << c.muted << " down=" << c.down);
        MicFixture mic(c.muted);
        mic.ports.defaults->setBool("mic.pushToTalk", c.pushToTalk);
        MicMuteTool& tool = mic.tool();
        if (!c.down && c.pushToTalk && c.muted) {
            tool.hotKeyDown(); // the press that the release follows
            mic.ports.sounds.played.clear();
        }
        c.down ? tool.hotKeyDown() : tool.hotKeyUp();
        EXPECT_EQ(tool.isMuted(), c.mutedAfter);
        EXPECT_EQ(mic.deviceMuted(), c.mutedAfter);
        EXPECT_EQ(mic.ports.sounds.played, c.sounds);
    }
}

TEST(MicMuteTool, HoldingTheHotKeyAndReleasingItMutesAgain) {
    MicFixture mic(true);
    mic.ports.defaults->setBool("mic.pushToTalk", true);
    mic.tool();
    ASSERT_EQ(mic.ports.grabber.grabs.value(1).keyCode, 46u);
    ASSERT_EQ(mic.ports.grabber.grabs.value(1).modifiers, 2304u);

    mic.ports.grabber.press(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(mic.tool().isMuted());
    EXPECT_TRUE(mic.tool().pttWasMuted());
    mic.ports.grabber.release_(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(mic.tool().isMuted());
    EXPECT_EQ(mic.ports.sounds.played, (QStringList{"Pop", "Tink"}));
}

TEST(MicMuteTool, WithoutAnInputDeviceTheMicrophoneStaysLive) {
    MicFixture mic(false);
    mic.ports.audioDevices.defaultInput = 0;
    mic.tool().setMuted(true);
    EXPECT_FALSE(mic.tool().isMuted());
    EXPECT_EQ(mic.ports.sounds.played, QStringList{"Pop"});
    EXPECT_EQ(mic.tool().status(), "Mic live");
}

TEST(MicMuteTool, AFailedWriteShowsTheStateReadBack) {
    MicFixture mic(true);
    mic.ports.audioDevices.fixedMute = {mic.microphone};
    mic.tool().setMuted(false);
    EXPECT_TRUE(mic.tool().isMuted());
    EXPECT_EQ(mic.ports.sounds.played, QStringList{"Tink"});
    EXPECT_EQ(mic.tool().status(), "Muted");
}

TEST(MicMuteTool, WithSoundsOffNothingPlays) {
    MicFixture mic(false);
    mic.ports.defaults->setBool("mic.playSound", false);
    mic.tool().setMuted(true);
    mic.tool().setMuted(true);
    mic.tool().hotKeyDown();
    EXPECT_FALSE(mic.tool().isMuted());
    EXPECT_TRUE(mic.ports.sounds.played.isEmpty());
}

TEST(MicMuteTool, MutingAgainPlaysAgainAndSettingsAreStoredOnEveryAssignment) {
    MicFixture mic(false);
    MicMuteTool& tool = mic.tool();
    EXPECT_FALSE(tool.pushToTalk());
    EXPECT_TRUE(tool.playSoundOnToggle());
    EXPECT_TRUE(tool.showLevelInMenuBar());
    tool.setMuted(true);
    tool.setMuted(true);
    EXPECT_EQ(mic.ports.sounds.played, (QStringList{"Tink", "Tink"}));

    int changes = 0;
    QObject::connect(&tool, &QuinbleTool::changed, [&] { ++changes; });
    tool.setShowLevelInMenuBar(true);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(mic.ports.defaults->contains("mic.showLevel"));
    tool.setPushToTalk(true);
    tool.setPushToTalk(false);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(mic.ports.defaults->value("mic.pushToTalk"), UserDefaults::Value(false));
}

TEST(MicMuteTool, MutesTheServersDefaultSource) {
    PulseAudioServer server;
    ASSERT_TRUE(server.start());
    server.pactl({"set-source-mute", "quinble_test_source", "1"});
    PulseAudioConnection connection;
    PulseAudioDevices devices(connection);
    TestPorts ports;
    MicMuteTool tool(devices, ports.sounds, *ports.defaults, ports.hotKeys);
    EXPECT_TRUE(tool.isMuted()); // read at start

    tool.setMuted(false);
    EXPECT_FALSE(tool.isMuted());
    EXPECT_EQ(server.pactl({"get-source-mute", "quinble_test_source"}).trimmed(), "Mute: no");
    tool.setMuted(true);
    EXPECT_EQ(server.pactl({"get-source-mute", "quinble_test_source"}).trimmed(), "Mute: yes");

    server.pactl({"unload-module", "module-null-source"});
    tool.setMuted(true); // only the sink's monitor is left: no input device
    EXPECT_FALSE(tool.isMuted());
}

} // namespace
