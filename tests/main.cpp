#include "support/TestHome.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>

#ifdef QUINBLE_TEST_X11
#include "support/VirtualDisplay.h"
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before the display, Qt or any test reads the home.
    const TestHome home;
    if (!home.isValid()) {
        fprintf(stderr, "FATAL: could not make a temporary home\n");
        return 1;
    }
#ifdef QUINBLE_TEST_X11
    // The display must exist before QApplication connects to it.
    VirtualDisplay display;
    if (!display.start(VirtualDisplay::monitorsFromEnvironment(),
                       VirtualDisplay::windowManagerFromEnvironment())) {
        fprintf(stderr, "FATAL: could not start Xvfb with a window manager\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
#endif
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
