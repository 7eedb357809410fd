// The shortcuts page in a Wayland session, where the desktop owns the keyboard: the real session
// grabber on a private session bus, with and without the desktop portal's global shortcuts.
#include "app/AppState.h"
#include "app/HotKeyCenter.h"
#include "platform/hotkeys/SessionHotKeyGrabber.h"
#include "support/MockDesktopPortal.h"
#include "support/PageTesting.h"
#include "support/PrivateBus.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/WaylandSession.h"
#include "tools/capture/CaptureTextDetailView.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/input-audio/MicMuteDetailView.h"
#include "tools/windows/ShortcutRow.h"
#include "tools/windows/ShortcutsTool.h"
#include "tools/windows/ShortcutsView.h"
#include "ui/FSwitch.h"

#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace PageTesting;

// In row order.
const QStringList kCommands = {
    "quinble --action mute",      "quinble --action capture",      "quinble --action notes",
    "quinble --action keepAwake", "quinble --action presentation", "quinble --action hideDesktop",
};
constexpr int kKeepAwake = 3;
// keepAwake's key as the portal knows it: after mic mute's (1), text capture's (2), window snap's
// five (3 to 7) and the three shortcut actions before it.
const QString kKeepAwakeShortcut = QStringLiteral("hotkey-11");

class ShortcutsWaylandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.start()); }

    void openPage() {
        grabber = makeSessionHotKeyGrabber(QProcessEnvironment::systemEnvironment(), "xcb", bus.connection());
        hotKeys = std::make_unique<HotKeyCenter>(*grabber);
        app = std::make_unique<AppState>(ports.portsWith(*hotKeys));
        view = std::make_unique<ShortcutsView>(app->shortcuts(), *app);
        view->resize(360, 720);
        view->show();
    }

    QList<std::optional<QString>> shownCommands() const {
        QList<std::optional<QString>> commands;
        for (const ShortcutRow* row : view->rows())
            commands.append(row->shownCommand());
        return commands;
    }

    TempLogFolder logs;
    WaylandSession session;
    PrivateBus bus{PrivateBus::Role::session};
    MockDesktopPortal portal{bus};
    TestPorts ports;
    std::unique_ptr<HotKeyGrabber> grabber;
    std::unique_ptr<HotKeyCenter> hotKeys;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ShortcutsView> view;
};

TEST_F(ShortcutsWaylandTest, WithoutThePortalEveryRowShowsTheCommandToBindInTheDesktop) {
    openPage();
    ASSERT_TRUE(app->shortcuts().hotKeyIDs().isEmpty()) << "no key can be had";
    QList<std::optional<QString>> expected(kCommands.begin(), kCommands.end());
    EXPECT_EQ(shownCommands(), expected);
    EXPECT_TRUE(view->showsDesktopNote());

    // A switched-off binding still has its command: the desktop, not the switch, runs it.
    QTest::mouseClick(view->rows()[kKeepAwake]->enabledSwitch(), Qt::LeftButton);
    EXPECT_EQ(view->rows()[kKeepAwake]->shownCommand(), kCommands[kKeepAwake]);
}

TEST_F(ShortcutsWaylandTest, WithThePortalOnlyAKeyItRefusedShowsItsCommand) {
    QString error;
    ASSERT_TRUE(portal.start(MockDesktopPortal::Offers::everything, &error)) << error.toStdString();
    ASSERT_EQ(portal.order("Refuse", {QStringList{kKeepAwakeShortcut}}).type(), QDBusMessage::ReplyMessage);
    openPage();

    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rows()[kKeepAwake]->shownCommand().has_value(); }, 10000))
        << "the portal's refusal reaches the page";
    QList<std::optional<QString>> expected(kCommands.size());
    expected[kKeepAwake] = kCommands[kKeepAwake];
    EXPECT_EQ(shownCommands(), expected);
    EXPECT_TRUE(view->showsDesktopNote());
    EXPECT_TRUE(view->showsRecordingNote()) << "the desktop gives keys, so they can be recorded";
}

// Where the desktop gives no key at all, nothing claims one: the dashboard's line, the pages' key
// chips and the page's hint on recording; and the log says why once, not once per key.
TEST_F(ShortcutsWaylandTest, WithoutThePortalNoPageOrStatusClaimsAKey) {
    // As the application does first, so that the log keeps what the first hot keys say.
    createLogFolder();
    openPage();
    EXPECT_EQ(app->shortcuts().status(), "No keys here · use quinble --action");
    EXPECT_FALSE(view->showsRecordingNote());
    EXPECT_EQ(app->captureText().status(), "Grab text on screen");

    CaptureTextDetailView capturePage(app->captureText(), *app);
    showAsInPanel(capturePage);
    EXPECT_FALSE(isShownIn(capturePage, "keyChip"));
    MicMuteDetailView mutePage(app->micMute(), *app);
    showAsInPanel(mutePage);
    EXPECT_FALSE(isShownIn(mutePage, "keyChip"));

    const QString log = TempLogFolder::loggedText();
    EXPECT_EQ(log.count("No global hot keys: the desktop portal of this Wayland session offers no global "
                        "shortcuts. Bind the actions as custom shortcuts in the desktop’s keyboard settings "
                        "(`quinble --action NAME`; `quinble --help` lists them)"),
              1)
        << log.toStdString();
    EXPECT_FALSE(log.contains("ERROR")) << log.toStdString();
}

} // namespace
