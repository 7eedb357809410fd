#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

// Tests named *X11Test run on a private Xvfb with a window manager.
TEST(VirtualDisplay, WindowsMapOnARealXServer) {
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget window;
    window.resize(200, 100);
    window.show();
    for (int i = 0; i < 100 && !window.isVisible(); ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(qEnvironmentVariable("DISPLAY").isEmpty());
}
