// Takes the keyboard with the real adapter, says "held" and waits to be killed: the crash path of a
// keyboard lock, run as a process of its own.
#include "platform/keyboard/XcbKeyboardGrab.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    XcbKeyboardGrab grab;
    if (!grab.grab([](const KeyboardGrab::Event&) {})) {
        std::printf("refused\n");
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    return app.exec();
}
