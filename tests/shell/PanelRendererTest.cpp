#include "shell/PanelRenderer.h"
#include "app/AppState.h"
#include "shell/DashboardView.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The PNG as written to disk and read back, as reviewers and the run command see it.
QImage throughPng(const QImage& image) {
    QTemporaryDir folder;
    const QString path = folder.filePath("panel.png");
    EXPECT_TRUE(image.save(path, "PNG"));
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

bool rowHasColour(const QImage& image, int y, const QColor& color, int tolerance) {
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance &&
            qAbs(c.blue() - color.blue()) <= tolerance)
            return true;
    }
    return false;
}

class PanelRendererTest : public ::testing::Test {
protected:
    TempLogFolder logs;
    TestPorts ports;
    AppState app{ports.ports()};
};

} // namespace

TEST_F(PanelRendererTest, DashboardIsAFullDarkPanelWithHeaderListAndFooter) {
    const QImage image = throughPng(renderPanel(app, Route::dashboard()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 360);
    const int list = dashboardListHeight(QGuiApplication::primaryScreen()->availableGeometry().height());
    // Header, two hairlines, list and footer: the page is taller than its list by the fixed parts.
    EXPECT_GT(image.height(), list + 90);
    EXPECT_LT(image.height(), list + 130);
    EXPECT_EQ(image.pixelColor(0, 0), Theme::background);
    EXPECT_EQ(image.pixelColor(359, image.height() - 1), Theme::background);
    // The first card (white at 4 % over the background) starts under the header and its caption.
    const QColor card(0x26, 0x26, 0x2A);
    EXPECT_TRUE(rowHasColour(image, 100, card, 2));
    // Title text in the header's band is near-white.
    bool titleDrawn = false;
    for (int y = 10; y < 40; ++y)
        titleDrawn = titleDrawn || rowHasColour(image, y, Theme::textPrimary, 10);
    EXPECT_TRUE(titleDrawn);
}

TEST_F(PanelRendererTest, SettingsPageIsItsHeaderWithoutFooter) {
    const QImage image = throughPng(renderPanel(app, Route::settings()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 360);
    EXPECT_EQ(app.route(), Route::settings());
    EXPECT_EQ(image.pixelColor(359, 0), Theme::background);
    // The back button's rounded square sits at the leading edge of the header.
    EXPECT_TRUE(rowHasColour(image, 14, QColor(0x26, 0x26, 0x2A), 2));
}

TEST(RouteFromName, NamesOfPagesAndTools) {
    EXPECT_EQ(routeFromName("dashboard"), Route::dashboard());
    EXPECT_EQ(routeFromName("settings"), Route::settings());
    EXPECT_EQ(routeFromName("calculator"), Route::tool(ToolID::calculator));
    EXPECT_EQ(routeFromName("hideDesktop"), Route::tool(ToolID::hideDesktop));
    EXPECT_EQ(routeFromName("Calculator"), std::nullopt);
    EXPECT_EQ(routeFromName(""), std::nullopt);
}
