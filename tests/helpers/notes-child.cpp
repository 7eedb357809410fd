// A meeting recording that nobody stops: Smart Notes on the real sound server, with the folders and
// server of its environment. It says "recording" once the capture runs and then runs until it is
// killed, as an application that crashes or loses its session would.
#include "platform/audio/PulseAudioCapture.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/clock/SystemSessionClock.h"
#include "platform/speech/LoadedSpeechRecognition.h"
#include "platform/text/WordNetLexicalTagger.h"
#include "support/TestPorts.h"
#include "tools/smart-notes/MeetingBackend.h"
#include "tools/smart-notes/SmartNotesTool.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PulseAudioConnection connection;
    PulseAudioCapture capture(connection);
    SystemSessionClock clock;
    LoadedSpeechRecognition recognition;
    WordNetLexicalTagger tagger;
    TestPorts fakes;
    const AppPorts ports = fakes.portsWithMeeting(capture, clock, recognition, tagger);
    MeetingBackend backend(ports);
    SmartNotesTool tool({ports.defaults, ports.clock, ports.links, backend, backend.whisper(), backend.mlx(),
                         QStringLiteral("Quinble transcribes your meetings on this computer.")});
    QObject::connect(&tool, &SmartNotesTool::stateChanged, [](SmartNotesTool::State state) {
        if (state != SmartNotesTool::State::recording)
            return;
        std::puts("recording");
        std::fflush(stdout);
    });
    tool.start();
    return QApplication::exec();
}
