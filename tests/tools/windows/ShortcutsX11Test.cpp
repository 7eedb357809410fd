#include "app/AppState.h"
#include "app/HotKeyCenter.h"
#include "platform/hotkeys/XcbHotKeyGrabber.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/XTestClient.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "tools/windows/KeyChip.h"
#include "tools/windows/ShortcutRow.h"
#include "tools/windows/ShortcutsTool.h"
#include "tools/windows/ShortcutsView.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr quint8 kXK = 45;
constexpr quint8 kX9 = 18;
constexpr quint8 kXN = 57;
constexpr int kNotesRow = 2;

// The app model with every fake port but the hot keys, which are real grabs on the test display.
class ShortcutsX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(keyboard.isConnected()) << "no X display";
        app = std::make_unique<AppState>(ports.portsWith(hotKeys));
    }

    TempLogFolder logs;
    TestPorts ports;
    XcbHotKeyGrabber grabber;
    HotKeyCenter hotKeys{grabber};
    XTestClient keyboard;
    std::unique_ptr<AppState> app;
};

TEST_F(ShortcutsX11Test, KeyPressTogglesTheBoundAction) {
    ASSERT_EQ(app->shortcuts().hotKeyIDs().size(), 6);
    ASSERT_FALSE(app->keepAwake().isActive());

    keyboard.tap({XTestClient::control, XTestClient::alt}, kXK);
    EXPECT_TRUE(QTest::qWaitFor([this] { return app->keepAwake().isActive(); }, 5000));
    keyboard.tap({XTestClient::control, XTestClient::alt}, kXK);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !app->keepAwake().isActive(); }, 5000));
}

TEST_F(ShortcutsX11Test, RecordedKeysComeFromTheirPositionAndGrabAtOnce) {
    ShortcutsView view(app->shortcuts(), *app);
    view.resize(360, 640);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    QTest::mouseClick(view.rows()[kNotesRow]->chip(), Qt::LeftButton);
    ASSERT_EQ(app->shortcuts().recordingAction(), "notes");
    keyboard.tap({XTestClient::control, XTestClient::alt, XTestClient::super}, kX9);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app->shortcuts().recordingAction(); }, 5000));
    EXPECT_EQ(app->shortcuts().binding("notes"), (ShortcutBinding{25, 6400, "⌃⌥⌘9", true}));
    EXPECT_EQ(view.rows()[kNotesRow]->chip()->text(), "Ctrl+Alt+Super+9");

    // The old combination is free again, the new one is held.
    XTestClient otherApp;
    const quint16 controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    EXPECT_TRUE(otherApp.grabKey(kXN, controlAlt));
    EXPECT_FALSE(otherApp.grabKey(kX9, controlAlt | XCB_MOD_MASK_4));
}

} // namespace
