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
constexpr quint8 kXHome = 110;
constexpr quint8 kXF5 = 71;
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

// Keys pressed on the keyboard: a combination with Home shows its name; F5 alone is not taken, and the
// row says why while it goes on recording; so is Ctrl+Alt+F5, which the X server keeps for switching
// consoles (only Ctrl and Alt reach the application). A combination then records.
TEST_F(ShortcutsX11Test, EveryRecordedKeyHasItsNameAndAKeyNotTakenSaysSo) {
    ShortcutsView view(app->shortcuts(), *app);
    view.resize(360, 640);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ShortcutRow* row = view.rows()[kNotesRow];

    QTest::mouseClick(row->chip(), Qt::LeftButton);
    keyboard.tap({XTestClient::control, XTestClient::shift, XTestClient::super}, kXHome);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app->shortcuts().recordingAction(); }, 5000));
    EXPECT_EQ(row->chip()->text(), "Ctrl+Shift+Super+Home");

    QTest::mouseClick(row->chip(), Qt::LeftButton);
    keyboard.tap({}, kXF5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->shownRefusal().has_value(); }, 5000));
    EXPECT_EQ(row->shownRefusal(), "Hold Ctrl, Alt, Shift or Super with F5");
    EXPECT_EQ(app->shortcuts().recordingAction(), "notes");
    keyboard.tap({XTestClient::control, XTestClient::alt}, kXF5);
    const QString kept =
        "The key pressed with Ctrl+Alt never reached Quinble: the system keeps that combination";
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->shownRefusal() == kept; }, 5000))
        << row->shownRefusal()->toStdString();
    EXPECT_EQ(app->shortcuts().recordingAction(), "notes");
    keyboard.tap({XTestClient::control, XTestClient::super}, kXF5);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !app->shortcuts().recordingAction(); }, 5000));
    EXPECT_EQ(row->chip()->text(), "Ctrl+Super+F5");
    EXPECT_EQ(row->shownRefusal(), std::nullopt);
}

} // namespace
