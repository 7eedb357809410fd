/*
 * Runs the device list, defaults, volume and mute against a PulseAudio server and cross-checks the
 * results with pactl, a separate client, so a value merely cached on this side would not pass.
 * Tests load and unload server modules to make devices appear and vanish while the same objects
 * stay in use. The last test points a second connection at an address without a server.
 */
#include "platform/audio/PulseAudioDevices.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/PulseAudioConnection.h"
#include "support/PulseAudioSuite.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

class PulseAudioDevicesTest : public PulseAudioSuite {
protected:
    // Returns 0 when no device has the name. That works as "none" because the ids handed out for
    // devices are expected to be non-zero.
    quint32 idNamed(bool input, const QString& name) {
        for (const AudioDevice& device : AudioDevice::all(devices, input)) {
            if (device.name == name)
                return device.id;
        }
        return 0;
    }

    PulseAudioConnection connection;
    // Built from the connection, so it must stay declared after it: members are created in this
    // order and destroyed in reverse.
    PulseAudioDevices devices{connection};
};

TEST_F(PulseAudioDevicesTest, ListsSinksAndRealSourcesByDescription) {
    const QList<AudioDevice> outputs = AudioDevice::all(devices, false);
    const QList<AudioDevice> inputs = AudioDevice::all(devices, true);
    ASSERT_EQ(outputs.size(), 1);
    ASSERT_EQ(inputs.size(), 1); // the sink's monitor is no input
    EXPECT_EQ(outputs[0].name, "Null Output");
    EXPECT_EQ(inputs[0].name, "Null Input");
    EXPECT_NE(outputs[0].id, 0u);
    EXPECT_NE(inputs[0].id, 0u);
    // PulseAudio numbers sinks and sources separately, each from 0, so their raw indexes can be
    // equal. The ids must still tell the two apart.
    EXPECT_NE(outputs[0].id, inputs[0].id);
    EXPECT_EQ(AudioDevice::nameOf(devices, inputs[0].id), "Null Input");
    EXPECT_EQ(devices.defaultDevice(false), outputs[0].id);
    EXPECT_EQ(devices.defaultDevice(true), inputs[0].id);
}

TEST_F(PulseAudioDevicesTest, UnknownDevicesHaveTheFallbackName) {
    EXPECT_EQ(AudioDevice::nameOf(devices, 0), "Unknown Device");
    EXPECT_EQ(AudioDevice::nameOf(devices, 4242), "Unknown Device");
    EXPECT_FALSE(devices.setMuted(4242, true));
}

TEST_F(PulseAudioDevicesTest, SettingTheDefaultOutputChangesOnlyThatDefault) {
    const QString module = server
                               ->pactl({"load-module", "module-null-sink", "sink_name=quinble_second_sink",
                                        "sink_properties=device.description=Second"})
                               .trimmed();
    ASSERT_FALSE(module.isEmpty());
    const quint32 input = devices.defaultDevice(true);
    const quint32 second = idNamed(false, "Second");
    ASSERT_NE(second, 0u);
    EXPECT_FALSE(devices.setDefaultDevice(true, second)); // an output is no input
    EXPECT_TRUE(devices.setDefaultDevice(false, second));
    EXPECT_EQ(devices.defaultDevice(false), second);
    EXPECT_EQ(server->pactl({"get-default-sink"}).trimmed(), "quinble_second_sink");
    EXPECT_EQ(devices.defaultDevice(true), input);
    // Makes the first sink the default again before the second one is unloaded, so the default
    // never names a sink that is going away.
    EXPECT_TRUE(devices.setDefaultDevice(false, idNamed(false, "Null Output")));
    server->pactl({"unload-module", module});
}

TEST_F(PulseAudioDevicesTest, VolumeAndMuteReachTheServer) {
    const quint32 output = devices.defaultDevice(false);
    const quint32 input = devices.defaultDevice(true);
    EXPECT_TRUE(devices.setVolume(output, 0.125f));
    EXPECT_FLOAT_EQ(devices.volume(output).value_or(-1), 0.125f);
    // PulseAudio's full volume is 65536, and 0.125 * 65536 = 8192: the fraction maps straight onto
    // the raw value, without a curve.
    EXPECT_TRUE(server->pactl({"get-sink-volume", "quinble_test_sink"}).contains("8192"));
    EXPECT_TRUE(devices.setVolume(output, 1.0f));

    EXPECT_TRUE(devices.setMuted(input, true));
    EXPECT_EQ(devices.isMuted(input), true);
    EXPECT_EQ(server->pactl({"get-source-mute", "quinble_test_source"}).trimmed(), "Mute: yes");
    EXPECT_TRUE(devices.setMuted(input, false));
    EXPECT_EQ(server->pactl({"get-source-mute", "quinble_test_source"}).trimmed(), "Mute: no");
}

TEST_F(PulseAudioDevicesTest, AServerWithOnlyMonitorsHasNoInputDevice) {
    ASSERT_FALSE(server->pactl({"unload-module", "module-null-source"}).contains("Failure"));
    EXPECT_TRUE(devices.deviceIDs(true).isEmpty());
    EXPECT_EQ(devices.defaultDevice(true), 0u);
    EXPECT_FALSE(devices.setMuted(devices.defaultDevice(true), true));
    // The source comes back under its old name, and the same devices object has to notice it
    // without being rebuilt.
    server->pactl({"load-module", "module-null-source", "source_name=quinble_test_source"});
    EXPECT_NE(devices.defaultDevice(true), 0u);
}

TEST_F(PulseAudioDevicesTest, WithoutAServerEverythingIsEmptyAndQuick) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/quinble/native");
    QElapsedTimer timer;
    timer.start();
    {
        // The inner scope ends before the timer is read, so the three seconds cover connecting,
        // the failed queries and the teardown.
        PulseAudioConnection absent;
        PulseAudioDevices none(absent);
        EXPECT_TRUE(AudioDevice::all(none, false).isEmpty());
        EXPECT_EQ(none.defaultDevice(true), 0u);
        EXPECT_FALSE(none.volume(1).has_value());
    }
    EXPECT_LT(timer.elapsed(), 3000);
    qputenv("PULSE_SERVER", saved);
}

} // namespace
