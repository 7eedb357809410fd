// The application's quit path around a real mixer: the app model on the test fakes but the real
// sound server, its settings in the given file. It puts one application's streams under a stage
// (muted, or at the given volume), says "staged" and runs until it is told to quit, as the
// application does.
#include "app/AppState.h"
#include "app/SessionEnd.h"
#include "core/TerminationSignals.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/audio/PulseAudioStreams.h"
#include "support/TestPorts.h"
#include "tools/input-audio/AudioMixerTool.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TerminationSignals termination([] { QCoreApplication::quit(); });
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <settings file> <application pid> <volume or \"mute\">\n", argv[0]);
        return 2;
    }
    TestPorts fakes;
    PulseAudioConnection connection;
    PulseAudioDevices devices{connection};
    PulseAudioStreams streams{connection};
    const std::unique_ptr<UserDefaults> defaults = UserDefaults::atPath(QString::fromLocal8Bit(argv[1]));
    AppState state(fakes.portsWithAudio(*defaults, devices, streams));
    restoreOnSessionEnd(app, state);

    AudioMixerTool& mixer = state.audioMixer();
    const quint32 id = QByteArray(argv[2]).toUInt();
    mixer.refresh();
    if (QByteArray(argv[3]) == "mute")
        mixer.toggleMute(id);
    else
        mixer.setVolume(id, QByteArray(argv[3]).toFloat());
    std::puts(mixer.tap(id) ? "staged" : "not staged");
    std::fflush(stdout);
    return QApplication::exec();
}
