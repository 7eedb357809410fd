// A meeting recording that nobody stops: Smart Notes on the real sound server, with the folders and
// server of its environment. It says "recording" once the capture runs and then runs until it is
// killed, as an application that crashes or loses its session would.
#include "support/RealSmartNotes.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RealSmartNotes notes;
    SmartNotesTool& tool = notes.start();
    QObject::connect(&tool, &SmartNotesTool::stateChanged, [](SmartNotesTool::State state) {
        if (state != SmartNotesTool::State::recording)
            return;
        std::puts("recording");
        std::fflush(stdout);
    });
    tool.start();
    return QApplication::exec();
}
