/*
 * Checks the measuring page against a real AppState over fake ports: its buttons open the overlay,
 * and finished measurements come back as rows that can be copied again. Clicks go in through the
 * page, results are read from the tool, the clipboard and the route, and the child widgets are
 * looked up by object name.
 */
#include "tools/capture/MeasureView.h"

#include "app/AppState.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/capture/MeasureOverlayController.h"
#include "tools/capture/MeasureOverlayView.h"
#include "tools/capture/MeasureTool.h"
#include "ui/FSwitch.h"
#include "ui/IconTile.h"
#include "ui/TextLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;

// The page is made on the first call of page() or child(). It refers to the AppState and is
// declared after it, so it is destroyed first.
class MeasureViewTest : public ::testing::Test {
protected:
    MeasureView& page() {
        if (!m_page) {
            m_page = std::make_unique<MeasureView>(app.measure(), app);
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    template <typename T = QWidget> T* child(const QString& name) { return settledChild<T>(page(), name); }
    bool screenshot(const QString& name) {
        return savePanelScreenshot(app, Route::tool(ToolID::measure), name);
    }

    TempLogFolder logs;
    TestPorts ports;
    AppState app{ports.ports()};

private:
    std::unique_ptr<MeasureView> m_page;
};

TEST_F(MeasureViewTest, MeasureSizeShowsTheDashboardAndRecordsTheDrag) {
    // isVisibleTo() asks whether the list would show along with the page, so the answer does not
    // depend on the page's own window being visible.
    EXPECT_FALSE(child("recents")->isVisibleTo(&page()));
    EXPECT_TRUE(screenshot("measure-empty"));
    // Starts from the page's own route, so that arriving at the dashboard can only come from the
    // click.
    app.setRoute(Route::tool(ToolID::measure));
    click(child("measureSize"));
    EXPECT_EQ(app.route(), Route::dashboard());
    ASSERT_EQ(app.measure().overlay().windows().size(), 1);
    MeasureOverlayView* ruler = app.measure().overlay().windows()[0];
    // The overlay takes its scale from the screen the test runs on, so the expected text is
    // computed: a 100 × 50 drag reads "100 × 50 px" at scale 1 and "200 × 100 px" at scale 2.
    const qreal scale = ruler->scale();
    QTest::mousePress(ruler, Qt::LeftButton, {}, {10, 10});
    QTest::mouseMove(ruler, {110, 60});
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, {110, 60});
    const QString expected = MeasureOverlayView::sizeText(100 * scale, 50 * scale);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_TRUE(child("recents")->isVisibleTo(&page()));
    EXPECT_TRUE(app.measure().overlay().windows().isEmpty());
}

TEST_F(MeasureViewTest, RecordsShowASwatchForColoursAndCopyAgain) {
    app.measure().recordSelection(200, 100);
    app.measure().recordColor(QColor(0xFF, 0x80, 0x00));
    // Rows are numbered newest first, so the colour recorded last is row 0.
    QWidget* colour = child("record.0");
    QWidget* size = child("record.1");
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(size, nullptr);
    EXPECT_NE(colour->findChild<QWidget*>("swatch"), nullptr);
    // The swatch takes the place of the icon tile, so a colour row must not have both.
    EXPECT_EQ(colour->findChild<IconTile*>(), nullptr);
    EXPECT_EQ(size->findChild<IconTile*>()->symbol(), "ruler");
    EXPECT_TRUE(screenshot("measure-records"));

    click(size);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "200 × 100 px");
    // Copying from a row adds no new record; the count stays at two.
    EXPECT_EQ(app.measure().recents().size(), 2);
    click(child("clearRecents"));
    EXPECT_FALSE(child("recents")->isVisibleTo(&page()));
}

// The note names the picker that the button opens: the own loupe over the frozen screen where the
// screen can be read, the desktop's sampler where it cannot.
TEST(MeasureViewNote, NamesThePickerTheButtonOpens) {
    const struct {
        bool readsScreen;
        const char* note;
    } cases[] = {
        {true, "Measures anything on screen. Color picker uses Quinble’s own loupe."},
        {false, "Measures anything on screen. Color picker uses the desktop’s color sampler."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        TempLogFolder logs;
        TestPorts ports;
        // Set before the AppState and the page exist, because the note is checked as soon as the
        // page is up. The desktop's sampler is available in both cases, so the screen access alone
        // decides.
        ports.screenAccess.granted = c.readsScreen;
        ports.desktopCapture.available = true;
        AppState app{ports.ports()};
        MeasureView page(app.measure(), app);
        showAsInPanel(page);
        EXPECT_TRUE(labelTexts(&page).contains(c.note)) << labelTexts(&page).join('|').toStdString();
        EXPECT_FALSE(labelTexts(&page).join('|').contains("system")) << "no part of another system";

        click(settledChild(page, "pickColor"));
        // The click must take exactly one way: one overlay and no desktop request, or no overlay
        // and one request.
        EXPECT_EQ(app.measure().overlay().windows().size(), c.readsScreen ? 1 : 0);
        EXPECT_EQ(ports.desktopCapture.colorRequests, c.readsScreen ? 0 : 1);
        // In the first case the loupe is still open, so it is closed before this round's
        // application and ports go away.
        app.measure().overlay().hide();
    }
}

TEST_F(MeasureViewTest, TheHexSwitchIsStored) {
    FSwitch* hex = child<FSwitch>("colorAsHex");
    ASSERT_NE(hex, nullptr);
    EXPECT_TRUE(hex->isOn());
    click(hex);
    EXPECT_FALSE(hex->isOn());
    // The switch changes its look and also the stored setting, the same key the tool reads for its
    // colour format.
    EXPECT_EQ(ports.defaults->value("measure.hex"), UserDefaults::Value(false));
}

} // namespace
