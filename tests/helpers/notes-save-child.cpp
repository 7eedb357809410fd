// A launch of Smart Notes that dies by SIGKILL the moment it has saved a meeting, before it has done
// anything else: it takes up the recording left in the capture folder, with "Keep recordings" on,
// transcribes it on the real sound server's recogniser, and kills itself once the session file is
// written, before its audio is moved.
#include "support/RealSmartNotes.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RealSmartNotes notes;
    notes.fakes.defaults->setBool("notes.keep", true);
    SmartNotesTool& tool = notes.start();
    // A history that has been listed follows each save at once, on this thread, before the audio is
    // handed on.
    tool.reloadSessions();
    QObject::connect(&tool, &QuinbleTool::changed, [&tool] {
        if (!tool.sessions().isEmpty())
            ::raise(SIGKILL);
    });
    return QApplication::exec();
}
