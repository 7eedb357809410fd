#include "platform/audio/CanberraSoundPlayer.h"
#include "support/PulseAudioServer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(CanberraSoundPlayer, BothSoundsComeFromTheInstalledTheme) {
    for (const QString name : {"Tink", "Pop"}) {
        const QByteArray id = CanberraSoundPlayer::eventID(name);
        ASSERT_FALSE(id.isEmpty()) << name.toStdString();
        EXPECT_TRUE(QFile::exists("/usr/share/sounds/freedesktop/stereo/" + id + ".oga")) << id.constData();
    }
    EXPECT_TRUE(CanberraSoundPlayer::eventID("Basso").isEmpty());
}

TEST(CanberraSoundPlayer, PlaysThroughTheServerAndRefusesUnknownNames) {
    PulseAudioServer server;
    ASSERT_TRUE(server.start());
    // Contexts that go away while their sound still plays must leave nothing running behind.
    for (int round = 0; round < 5; ++round) {
        CanberraSoundPlayer player;
        EXPECT_TRUE(player.play("Tink"));
        EXPECT_TRUE(player.play("Pop"));
        EXPECT_FALSE(player.play("Basso"));
    }
}

TEST(CanberraSoundPlayer, WithoutASoundServerNothingBreaks) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/quinble/native");
    CanberraSoundPlayer player;
    EXPECT_FALSE(player.play("Pop"));
}

} // namespace
