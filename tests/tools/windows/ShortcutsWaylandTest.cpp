// The shortcuts page in a Wayland session, where the desktop owns the keyboard: the real session
// grabber on a private session bus, with and without the desktop portal's global shortcuts.
#include "app/AppState.h"
#include "app/HotKeyCenter.h"
#include "platform/hotkeys/SessionHotKeyGrabber.h"
#include "support/MockDesktopPortal.h"
#include "support/PrivateBus.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/WaylandSession.h"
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
}

} // namespace
