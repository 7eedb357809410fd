#include <QApplication>
#include <gtest/gtest.h>

#ifdef QUINBLE_TEST_X11
#include "support/VirtualDisplay.h"
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef QUINBLE_TEST_X11
    // The display must exist before QApplication connects to it.
    VirtualDisplay display;
    if (!display.start(VirtualDisplay::monitorsFromEnvironment())) {
        fprintf(stderr, "FATAL: could not start Xvfb with a window manager\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
#endif
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
