/*
 * Drives the Clean Mode page, and the overlay that a lock puts up, through real widget clicks on
 * top of fake ports. Clicks go in by object name; the results are read from the stored defaults,
 * the tool's state, the route and the texts on screen. The fixture shares one set of ports and one
 * AppState between the tool and the page. Tests that need a setting or a refusal in place from the
 * start build their own ports, AppState and view instead, in that order.
 */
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
    // Sets the dark palette and a filled background on the widget itself, since it is grabbed
    // alone, without a parent to paint behind it. Pending events run first so that the picture
    // shows the latest state.
    widget.setPalette(Theme::darkPalette());
    widget.setAutoFillBackground(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget.grab().toImage().save(screenshotPath("clean-mode-" + name)));
}

// Member order matters here: the page refers to the tool inside app, and app is built on ports, so
// they are destroyed in the reverse order, page first.
class CleanModeDetailViewTest : public ::testing::Test {
protected:
    CleanModeTool& tool() { return app.cleanMode(); }
    // Builds the page on first use and returns the same one afterwards, so a test can change the
    // app's state before the page exists.
    CleanModeDetailView& page() {
        if (!m_page) {
            m_page = std::make_unique<CleanModeDetailView>(tool(), app);
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    // A missing widget fails the test, but the ASSERT returns only from this helper: the calling
    // test goes on to its next line.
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
    // Nothing has been stored yet and one minute is merely the default, so the value read below
    // can only come from this click.
    click("chip.m1"); // already selected
    EXPECT_EQ(ports.defaults->string("cm.autoUnlock"), "m1");
    click("chip.m10");
    EXPECT_EQ(tool().autoUnlock(), CleanModeTool::AutoUnlock::m10);
    EXPECT_TRUE(page().findChild<Chip*>("chip.m10")->isSelected());
    EXPECT_FALSE(page().findChild<Chip*>("chip.m1")->isSelected());

    click("method.button");
    EXPECT_EQ(ports.defaults->string("cm.unlock"), "button");
    // The dots come in page order: index 0 is the Esc method, index 1 the button method.
    const QList<RadioDot*> dots = page().findChildren<RadioDot*>();
    ASSERT_EQ(dots.size(), 2);
    EXPECT_TRUE(dots[1]->selected());
    EXPECT_FALSE(dots[0]->selected());
    screenshot(page(), "page");
}

TEST_F(CleanModeDetailViewTest, AStoredFingerprintChoiceShowsAndActsAsTheUnlockButton) {
    // The choice is stored before this AppState is built, so the tool meets it as a value left by
    // an earlier run. The fixture's own app already exists by now.
    TestPorts storedPorts;
    storedPorts.defaults->setString("cm.unlock", "touchID");
    AppState stored(storedPorts.ports());
    CleanModeDetailView view(stored.cleanMode(), stored);
    showAsInPanel(view);
    EXPECT_EQ(view.findChild<QWidget*>("method.touchID"), nullptr);
    EXPECT_FALSE(visibleTexts(view).contains("Touch ID"));
    const QList<RadioDot*> dots = view.findChildren<RadioDot*>();
    ASSERT_EQ(dots.size(), 2);
    EXPECT_FALSE(dots[0]->selected());
    EXPECT_TRUE(dots[1]->selected()) << "shown as \"Click the unlock button\"";
    EXPECT_EQ(storedPorts.defaults->string("cm.unlock"), "touchID"); // the stored value stays

    ASSERT_TRUE(stored.cleanMode().activate());
    // The cast is unchecked: it relies on the overlay controller's windows being
    // CleanModeOverlayView objects.
    auto* overlay = static_cast<CleanModeOverlayView*>(stored.cleanMode().overlay()->windows().first());
    // With this stored method Esc does not unlock, so the overlay must not offer it; the button
    // has to work instead.
    EXPECT_FALSE(overlay->findChild<QWidget*>("escHint")->isVisibleTo(overlay));
    QTest::mouseClick(overlay->unlockButton(), Qt::LeftButton);
    EXPECT_FALSE(stored.cleanMode().isActive());
}

TEST_F(CleanModeDetailViewTest, LockingShowsThePillAndTheOverlayFollowsTheMethod) {
    // The header has no pill at all while unlocked, rather than a hidden or empty one. It appears
    // with the lock and is gone again after the unlock below.
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill(), nullptr);
    click("lockKeyboard");
    ASSERT_TRUE(tool().isActive());
    ASSERT_NE(page().findChild<PanelHeader*>()->pill(), nullptr);
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "Locked");

    auto* overlay = static_cast<CleanModeOverlayView*>(tool().overlay()->windows().first());
    EXPECT_TRUE(overlay->findChild<QWidget*>("escHint")->isVisibleTo(overlay));
    EXPECT_TRUE(overlay->findChild<QWidget*>("countdown")->isVisibleTo(overlay));
    // No time has passed on the fake clock, so the default of one minute shows in full.
    EXPECT_TRUE(visibleTexts(*overlay).contains("Auto-unlocks in 1:00"));
    screenshot(*overlay, "overlay");

    // Changing the method during a lock must update the overlay that is already up: the same
    // pointer is checked again.
    tool().setUnlockMethod(CleanModeTool::UnlockMethod::button);
    EXPECT_FALSE(overlay->findChild<QWidget*>("escHint")->isVisibleTo(overlay));
    QTest::mouseClick(overlay->unlockButton(), Qt::LeftButton);
    EXPECT_FALSE(tool().isActive());
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill(), nullptr);

    tool().setAutoUnlock(CleanModeTool::AutoUnlock::manual);
    ASSERT_TRUE(tool().activate());
    // The unlock above ended the first overlay, so the old pointer must not be used again; the new
    // lock has its own windows.
    overlay = static_cast<CleanModeOverlayView*>(tool().overlay()->windows().first());
    EXPECT_FALSE(overlay->findChild<QWidget*>("countdown")->isVisibleTo(overlay));
    EXPECT_TRUE(visibleTexts(*overlay).contains("keystrokes blocked"));
}

TEST_F(CleanModeDetailViewTest, AFailedLockNamesItsReasonInsteadOfThePageUntilMaybeLater) {
    // Covers the two ways a lock can fail. Missing trust is known beforehand, while a keyboard
    // held by another program shows only when the grab is tried.
    const struct {
        const char* session;
        bool trusted;
        bool keyboardHeld;
        const char* reason;
    } cases[] = {
        {"x11", true, true,
         "Another program is holding the keyboard. Close its menu or dialog, then lock again."},
        {"wayland", false, false,
         "This Wayland session lets no program take the keyboard. Log in with an X11 session to use Clean "
         "Mode."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        TestPorts casePorts;
        casePorts.accessibility.trusted = c.trusted;
        casePorts.keyboardGrab.refuse = c.keyboardHeld;
        AppState caseApp(casePorts.ports());
        // Starts on the tool's route, so that the dashboard route at the end must come from the
        // Maybe Later click.
        caseApp.setRoute(Route::tool(ToolID::cleanMode));
        CleanModeDetailView view(caseApp.cleanMode(), caseApp);
        showAsInPanel(view);
        // A session that lets no program take the keyboard says so before the click, as Window Snap does.
        const QStringList upFront = visibleTexts(view);
        // The reason is expected up front exactly when trust is missing: absent in the x11 case,
        // present in the wayland case.
        EXPECT_EQ(upFront.contains(c.reason), !c.trusted) << upFront.join(" | ").toStdString();
        if (!c.trusted)
            screenshot(view, QStringLiteral("before-lock-") + c.session);
        QTest::mouseClick(view.findChild<QWidget*>("lockKeyboard"), Qt::LeftButton);
        QWidget* card = view.findChild<QWidget*>("permissionCard");
        ASSERT_TRUE(card->isVisibleTo(&view));
        // The card takes the place of the page, so the header must be hidden along with the rest.
        EXPECT_FALSE(view.findChild<PanelHeader*>()->isVisibleTo(&view));
        const QStringList shown = visibleTexts(view);
        EXPECT_TRUE(shown.contains("Keyboard Lock Unavailable"));
        EXPECT_TRUE(shown.contains(c.reason)) << shown.join(" | ").toStdString();
        EXPECT_EQ(view.findChild<QWidget*>("openSettings"), nullptr);
        screenshot(view, QStringLiteral("unavailable-") + c.session);

        QTest::mouseClick(view.findChild<QWidget*>("maybeLater"), Qt::LeftButton);
        EXPECT_FALSE(caseApp.cleanMode().needsPermission());
        EXPECT_EQ(caseApp.route(), Route::dashboard());
    }
}

} // namespace
