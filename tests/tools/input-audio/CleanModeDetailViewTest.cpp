#include "tools/input-audio/CleanModeDetailView.h"
#include "app/AppState.h"
#include "support/PageTesting.h"
#include "support/TestPorts.h"
#include "tools/input-audio/CleanModeOverlayController.h"
#include "tools/input-audio/CleanModeOverlayView.h"
#include "tools/input-audio/CleanModeTool.h"
#include "tools/input-audio/RadioDot.h"
#include "ui/Chip.h"
#include "ui/PanelHeader.h"
#include "ui/StatusPill.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;

// Saves a picture of the widget in the build folder, for people to look at.
void screenshot(QWidget& widget, const QString& name) {
    widget.setPalette(Theme::darkPalette());
    widget.setAutoFillBackground(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget.grab().toImage().save(screenshotPath("clean-mode-" + name)));
}

class CleanModeDetailViewTest : public ::testing::Test {
protected:
    CleanModeTool& tool() { return app.cleanMode(); }
    CleanModeDetailView& page() {
        if (!m_page) {
            m_page = std::make_unique<CleanModeDetailView>(tool(), app);
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    void click(const QString& name) {
        auto* widget = page().findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    bool cardShown() { return page().findChild<QWidget*>("permissionCard")->isVisibleTo(&page()); }

    TestPorts ports;
    AppState app{ports.ports()};

private:
    std::unique_ptr<CleanModeDetailView> m_page;
};

TEST_F(CleanModeDetailViewTest, ChipsAndRowsStoreTheirChoiceEvenWhenSelected) {
    app.setRoute(Route::tool(ToolID::cleanMode));
    click("chip.m1"); // already selected
    EXPECT_EQ(ports.defaults->string("cm.autoUnlock"), "m1");
    click("chip.m10");
    EXPECT_EQ(tool().autoUnlock(), CleanModeTool::AutoUnlock::m10);
    EXPECT_TRUE(page().findChild<Chip*>("chip.m10")->isSelected());
    EXPECT_FALSE(page().findChild<Chip*>("chip.m1")->isSelected());

    click("method.touchID");
    EXPECT_EQ(ports.defaults->string("cm.unlock"), "touchID");
    const QList<RadioDot*> dots = page().findChildren<RadioDot*>();
    ASSERT_EQ(dots.size(), 3);
    EXPECT_TRUE(dots[2]->selected());
    EXPECT_FALSE(dots[0]->selected());
    screenshot(page(), "page");
}

TEST_F(CleanModeDetailViewTest, LockingShowsThePillAndTheOverlayFollowsTheMethod) {
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill(), nullptr);
    click("lockKeyboard");
    ASSERT_TRUE(tool().isActive());
    ASSERT_NE(page().findChild<PanelHeader*>()->pill(), nullptr);
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "Locked");

    auto* overlay = static_cast<CleanModeOverlayView*>(tool().overlay()->windows().first());
    EXPECT_TRUE(overlay->findChild<QWidget*>("escHint")->isVisibleTo(overlay));
    EXPECT_TRUE(overlay->findChild<QWidget*>("countdown")->isVisibleTo(overlay));
    EXPECT_TRUE(visibleTexts(*overlay).contains("Auto-unlocks in 1:00"));
    screenshot(*overlay, "overlay");

    tool().setUnlockMethod(CleanModeTool::UnlockMethod::button);
    EXPECT_FALSE(overlay->findChild<QWidget*>("escHint")->isVisibleTo(overlay));
    QTest::mouseClick(overlay->unlockButton(), Qt::LeftButton);
    EXPECT_FALSE(tool().isActive());
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill(), nullptr);

    tool().setAutoUnlock(CleanModeTool::AutoUnlock::manual);
    ASSERT_TRUE(tool().activate());
    overlay = static_cast<CleanModeOverlayView*>(tool().overlay()->windows().first());
    EXPECT_FALSE(overlay->findChild<QWidget*>("countdown")->isVisibleTo(overlay));
    EXPECT_TRUE(visibleTexts(*overlay).contains("keystrokes blocked"));
}

TEST_F(CleanModeDetailViewTest, PermissionCardReplacesThePageUntilMaybeLater) {
    ports.accessibility.trusted = false;
    app.setRoute(Route::tool(ToolID::cleanMode));
    click("lockKeyboard");
    ASSERT_TRUE(cardShown());
    EXPECT_FALSE(page().findChild<PanelHeader*>()->isVisibleTo(&page()));
    EXPECT_TRUE(visibleTexts(page()).contains("Open System Settings → Privacy & Security"));
    screenshot(page(), "permission");

    click("openSettings");
    EXPECT_EQ(ports.accessibility.settingsOpened, 1);
    EXPECT_TRUE(cardShown());

    click("maybeLater");
    EXPECT_FALSE(tool().needsPermission());
    EXPECT_EQ(app.route(), Route::dashboard());
}

} // namespace
