/*
 * Checks that two sound names resolve to files of the installed freedesktop theme and play through
 * a PulseAudio server that the test starts itself. The engine is driven directly first, then
 * through a loader that takes it from a shared module. Failures are expected as a false result,
 * whether the name, the module or the server is what's missing.
 */
#include "platform/audio/engine/CanberraSoundPlayer.h"
#include "platform/audio/LoadedSoundPlayer.h"
#include "support/PulseAudioServer.h"
#include "support/TempLogFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(CanberraSoundPlayer, BothSoundsComeFromTheInstalledTheme) {
    for (const QString name : {"Tink", "Pop"}) {
        const QByteArray id = CanberraSoundPlayer::eventID(name);
        // Stops here on an empty id, since the path built below would then end in "stereo/.oga"
        // and hide the real cause.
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

// The application plays through the sounds module; without it every sound reports false.
TEST(CanberraSoundPlayer, TheLoadedPlayerPlaysThroughItsModuleAndFailsWithoutIt) {
    PulseAudioServer server;
    ASSERT_TRUE(server.start());
    LoadedSoundPlayer loaded;
    EXPECT_TRUE(loaded.play("Tink"));
    EXPECT_FALSE(loaded.play("Basso"));

    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    LoadedSoundPlayer missing(QStringLiteral("/nonexistent/libquinble-sounds.so"));
    EXPECT_FALSE(missing.play("Tink"));
}

TEST(CanberraSoundPlayer, WithoutASoundServerNothingBreaks) {
    // libpulse takes its server address from this variable. Nothing listens at this path, so play
    // has to come back with false.
    qputenv("PULSE_SERVER", "unix:/nonexistent/quinble/native");
    CanberraSoundPlayer player;
    EXPECT_FALSE(player.play("Pop"));
}

} // namespace
