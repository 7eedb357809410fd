/*
 * Drives a RootView through an AppState built on test ports and checks which page it shows. Each
 * test changes the route, by calling setRoute or by clicking a button, and then looks up the new
 * page through root.page(). Widgets found before a route change belong to the replaced page, so
 * they are looked up again afterwards. Two further tests cover the deletion of a replaced page and
 * the dark palette.
 */
#include "shell/RootView.h"
#include "app/AppState.h"
#include "app/QuinbleTool.h"
#include "shell/DashboardView.h"
#include "shell/FooterBar.h"
#include "shell/FooterButton.h"
#include "shell/ToolRowView.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "ui/FSwitch.h"
#include "ui/PanelHeader.h"
#include "ui/Theme.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class RootViewTest : public ::testing::Test {
protected:
    RootViewTest() {
        // Gives the root a shown state and a layout without putting a window on screen.
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.setFixedWidth(360);
        root.show();
    }

    // The back button of the page's header.
    QAbstractButton* backButton() {
        // Searches the page shown at the time of the call, so the result must not be kept across a
        // route change. A page without a PanelHeader gives null.
        auto* header = root.page()->findChild<PanelHeader*>();
        return header ? header->findChild<QAbstractButton*>() : nullptr;
    }

    // Members are built in this order and destroyed in reverse: app needs the ports, and root
    // needs app for its whole life.
    TempLogFolder logs;
    TestPorts ports;
    AppState app{ports.ports()};
    RootView root{app};
};

} // namespace

TEST_F(RootViewTest, EveryRouteShowsItsPage) {
    EXPECT_NE(qobject_cast<DashboardView*>(root.page()), nullptr);

    app.setRoute(Route::settings());
    auto* header = root.page()->findChild<PanelHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->title(), "Settings");
    EXPECT_EQ(root.page()->findChild<FooterBar*>(), nullptr);

    for (ToolID kind : allToolIDs()) {
        // This route has no page of its own: it shows the dashboard, footer included, so the
        // checks below would fail for it.
        if (kind == ToolID::hideDesktop)
            continue;
        app.setRoute(Route::tool(kind));
        EXPECT_EQ(qobject_cast<DashboardView*>(root.page()), nullptr);
        EXPECT_EQ(root.page()->findChild<FooterBar*>(), nullptr) << rawValue(kind).toStdString();
        EXPECT_NE(backButton(), nullptr) << rawValue(kind).toStdString();
    }
}

TEST_F(RootViewTest, HideDesktopRouteShowsTheDashboardWithItsFooter) {
    app.setRoute(Route::tool(ToolID::hideDesktop));
    auto* dashboard = qobject_cast<DashboardView*>(root.page());
    ASSERT_NE(dashboard, nullptr);
    EXPECT_NE(dashboard->findChild<FooterBar*>(), nullptr);
    const auto rows = dashboard->findChildren<ToolRowView*>();
    const auto hide = std::find_if(
        rows.begin(), rows.end(), [](ToolRowView* row) { return row->tool().kind() == ToolID::hideDesktop; });
    ASSERT_NE(hide, rows.end());
    // isVisibleTo asks whether the switch would show if its row did, so a row outside the visible
    // area still counts.
    EXPECT_TRUE((*hide)->findChild<FSwitch*>()->isVisibleTo(*hide));
}

TEST_F(RootViewTest, EachRouteChangeBuildsAFreshPageAndDropsTheOld) {
    QPointer<QWidget> first = root.page();
    app.setRoute(Route::settings());
    app.setRoute(Route::dashboard());
    EXPECT_NE(root.page(), first.data());
    // No event loop runs in the test, so deletions queued with deleteLater are delivered by hand.
    // The QPointer then turns null if the old page is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(RootViewTest, FooterSettingsOpensSettingsAndItsBackButtonReturns) {
    FooterButton* settings = nullptr;
    for (FooterButton* button : root.page()->findChildren<FooterButton*>()) {
        if (button->text() == "Settings")
            settings = button;
    }
    ASSERT_NE(settings, nullptr);
    // The click replaces the page that owns this button, so the pointer is not used after it.
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(app.route(), Route::settings());

    ASSERT_NE(backButton(), nullptr);
    QTest::mouseClick(backButton(), Qt::LeftButton);
    EXPECT_EQ(app.route(), Route::dashboard());
}

TEST_F(RootViewTest, ToolPageBackButtonReturnsToTheDashboard) {
    app.setRoute(Route::tool(ToolID::calculator));
    ASSERT_NE(backButton(), nullptr);
    QTest::mouseClick(backButton(), Qt::LeftButton);
    EXPECT_EQ(app.route(), Route::dashboard());
}

TEST_F(RootViewTest, PanelIsDarkWhateverTheSystemLook) {
    EXPECT_EQ(root.palette().color(QPalette::Window), Theme::background);
    EXPECT_EQ(root.palette().color(QPalette::WindowText), Theme::textPrimary);
    EXPECT_TRUE(root.autoFillBackground());
    const QImage image = root.grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), Theme::background);
}
