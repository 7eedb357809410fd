/*
 * Checks the presentation page and the check behind its shortcut warning. The plain test runs
 * focusShortcutsMissing() on a tool built over fakes; the fixture tests click through a real page
 * built on an AppState whose ports are fakes, then compare the tool, the stored defaults and the
 * widgets. The page and the AppState come into being at the first call of page(), so a test has to
 * go through page() before it touches app.
 */
#include "tools/sessions/PresentationDetailView.h"
#include "app/AppState.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/sessions/PresentationTool.h"
#include "ui/FSwitch.h"
#include "ui/NoticeRow.h"
#include "ui/PanelHeader.h"
#include "ui/PrimaryButton.h"
#include "ui/StatusPill.h"

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;

const QColor kYellow{0xFF, 0xD6, 0x0A};

class PresentationPage : public ::testing::Test {
protected:
    // Builds the AppState and then the page on the first call, and hands back the same page
    // afterwards. Until then app is null.
    PresentationDetailView& page() {
        if (!m_page) {
            app = std::make_unique<AppState>(ports.ports());
            m_page = std::make_unique<PresentationDetailView>(app->presentation(), *app, kYellow);
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    NoticeRow* warning() { return page().findChild<NoticeRow*>("shortcutWarning"); }
    // isVisibleTo() asks whether the row would show if the page did, so the answer does not depend
    // on the page's own window being on screen.
    bool warns() { return warning()->isVisibleTo(&page()); }
    bool screenshot(const QString& name) { return saveScreenshot(page(), name); }

    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;

private:
    // Declared after app and ports, so it is destroyed before the objects it was built from.
    std::unique_ptr<PresentationDetailView> m_page;
};

} // namespace

TEST(FocusShortcuts, WarnUnlessBothExistUnderTheirExactNames) {
    // The column listings holds how often the check may ask for the user's shortcuts: not at all
    // while Do Not Disturb is off, otherwise once, however many names are missing.
    const struct {
        const char* name;
        bool doNotDisturb;
        QStringList shortcuts;
        bool warns;
        int listings;
    } cases[] = {
        {"Do Not Disturb off", false, {}, false, 0},
        {"both present", true, {"Quinble Focus Off", "Quinble Focus On", "other"}, false, 1},
        {"none at all", true, {}, true, 1},
        {"only on", true, {"Quinble Focus On"}, true, 1},
        {"different capitals", true, {"Quinble focus on", "Quinble Focus Off"}, true, 1},
        {"an extra blank", true, {"Quinble Focus On ", "Quinble Focus Off"}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUserShortcuts shortcuts;
        shortcuts.names = c.shortcuts;
        auto defaults = UserDefaults::inMemory();
        defaults->setBool("pm.dnd", c.doNotDisturb);
        PresentationTool tool(*defaults, shortcuts);
        EXPECT_EQ(focusShortcutsMissing(tool), c.warns);
        EXPECT_EQ(shortcuts.listings, c.listings);
    }
}

TEST_F(PresentationPage, WarningOpensTheShortcutsFolderAndFollowsTheSwitch) {
    // This first call also creates app, which the lines below use directly.
    EXPECT_TRUE(warns());
    click(warning());
    EXPECT_EQ(ports.userShortcuts.foldersOpened, 1);

    // A single click turns the setting off, so this also shows that Do Not Disturb is included by
    // default.
    click(page().findChild<FSwitch*>("doNotDisturbSwitch"));
    EXPECT_FALSE(app->presentation().includeDoNotDisturb());
    EXPECT_FALSE(warns());
    EXPECT_FALSE(defaultsBool(*ports.defaults, "pm.dnd", true));

    click(page().findChild<FSwitch*>("muteMicSwitch"));
    EXPECT_TRUE(app->presentation().includeMuteMic());
}

TEST_F(PresentationPage, ButtonSwitchesAndTheHeaderFollows) {
    // The pointer is kept across both clicks, so the page must update this button in place rather
    // than replace it.
    auto* button = page().findChild<PrimaryButton*>("startStop");
    EXPECT_EQ(button->text(), "Start Presentation Mode");
    EXPECT_EQ(button->symbol(), "play.fill");
    EXPECT_TRUE(screenshot("presentation-off"));
    click(button);
    EXPECT_TRUE(app->presentation().isActive());
    EXPECT_EQ(button->text(), "Stop Presentation Mode");
    EXPECT_EQ(button->symbol(), "stop.fill");
    StatusPill* pill = page().findChild<PanelHeader*>()->pill();
    EXPECT_EQ(pill->text(), "On");
    // The colour given to the page's constructor has to arrive at the pill.
    EXPECT_EQ(pill->color(), kYellow);
    EXPECT_TRUE(screenshot("presentation-on"));
    click(button);
    EXPECT_FALSE(app->presentation().isActive());
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "Off");
}
