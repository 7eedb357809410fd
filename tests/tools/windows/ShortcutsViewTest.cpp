/*
 * Works the shortcuts page with simulated clicks and key presses, and compares what its rows show
 * with what the tool, the defaults and the fake grabber hold. SetUp routes a fresh AppState to the
 * page and opens a view on that state's ShortcutsTool. A click in a row therefore reaches the
 * tool, changes the stored bindings and held keys, and comes back as the text of a chip or the
 * state of a switch. One test lets RootView make the page itself.
 */
#include "tools/windows/ShortcutsView.h"
#include "app/AppState.h"
#include "shell/RootView.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/windows/KeyChip.h"
#include "tools/windows/ShortcutRow.h"
#include "tools/windows/ShortcutsTool.h"
#include "ui/FSwitch.h"
#include "ui/PanelHeader.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Row order: mute, capture, notes, keepAwake, presentation, hideDesktop.
constexpr int kCapture = 1;
constexpr int kNotes = 2;
constexpr int kKeepAwake = 3;

class ShortcutsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<AppState>(ports.ports());
        app->setRoute(Route::tool(ToolID::shortcuts));
        view = std::make_unique<ShortcutsView>(app->shortcuts(), *app);
        view->resize(360, 640);
        view->show();
    }

    QStringList chipTexts() const {
        QStringList texts;
        for (const ShortcutRow* row : view->rows())
            texts << row->chip()->text();
        return texts;
    }
    void clickChip(int row) { QTest::mouseClick(view->rows()[row]->chip(), Qt::LeftButton); }

    // The order matters on the way down: members are destroyed in reverse, so the view goes before
    // the AppState it refers to, and that before the ports.
    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ShortcutsView> view;
};

TEST_F(ShortcutsViewTest, RendersTheSixRowsWithTheirDefaults) {
    EXPECT_EQ(chipTexts(), (QStringList{"Ctrl+Alt+M", "Ctrl+Alt+T", "Ctrl+Alt+N", "Ctrl+Alt+K", "Ctrl+Alt+P",
                                        "Ctrl+Alt+D"}));
    for (const ShortcutRow* row : view->rows())
        EXPECT_TRUE(row->enabledSwitch()->isOn());
}

// Width of what a switch paints, in device-independent pixels.
static double paintedWidth(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without the DrawWindowBackground flag the widget's background stays out of the image, which
    // would otherwise count as painted from edge to edge.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // These start outside the image on opposite sides. If nothing is painted, the result is minus
    // the width, which no expected value can match.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Counts pixels that are at least half opaque, so faint antialiased edges do not widen
            // the result.
            if (qAlpha(image.pixel(x, y)) > 127) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right - left + 1;
}

TEST_F(ShortcutsViewTest, RowSwitchesAreDrawnSmallerThanTheKitsSwitch) {
    FSwitch kit(true, Qt::red);
    kit.resize(kit.sizeHint());
    for (ShortcutRow* row : view->rows()) {
        FSwitch* rowSwitch = row->enabledSwitch();
        // The widgets are equally large; only the drawing inside differs.
        EXPECT_EQ(rowSwitch->size(), kit.size());
        // 38 * 0.8 is 30.4 and 38 * 0.85 is 32.3. Within 1.0 the whole-pixel widths are 30 or 31
        // here and 32 or 33 for the kit's switch, so the two cannot be confused.
        EXPECT_NEAR(paintedWidth(rowSwitch), 38 * 0.8, 1.0);
    }
    EXPECT_NEAR(paintedWidth(&kit), 38 * 0.85, 1.0);
}

TEST_F(ShortcutsViewTest, RootViewShowsThePageInThePanel) {
    // Drops the fixture's own view, so that the page made by RootView is the one working on the
    // tool.
    view.reset();
    RootView root(*app);
    root.resize(360, 640);
    root.show();
    auto* page = qobject_cast<ShortcutsView*>(root.page());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->rows()[kNotes]->chip(), Qt::LeftButton);
    QCoreApplication::processEvents(); // lays the wider chip out
    // Checks that the picture could be written, not what it shows.
    ASSERT_TRUE(root.grab().save(QStringLiteral(QUINBLE_BINARY_DIR "/shortcuts-page.png")));

    // The click on the notes chip left a recording open; going to another route has to end it.
    app->setRoute(Route::dashboard());
    EXPECT_EQ(app->shortcuts().recordingAction(), std::nullopt);
}

TEST_F(ShortcutsViewTest, TappingChipsMovesAndEndsTheRecording) {
    clickChip(kNotes);
    EXPECT_EQ(chipTexts()[kNotes], "Press keys…");
    EXPECT_EQ(chipTexts().count("Press keys…"), 1);

    // A click on another chip moves the recording there, and the first chip shows its old
    // combination again.
    clickChip(kCapture);
    EXPECT_EQ(chipTexts()[kCapture], "Press keys…");
    EXPECT_EQ(chipTexts()[kNotes], "Ctrl+Alt+N");

    // A second click on the chip being recorded cancels.
    clickChip(kCapture);
    EXPECT_EQ(app->shortcuts().recordingAction(), std::nullopt);
    EXPECT_EQ(chipTexts()[kCapture], "Ctrl+Alt+T");
}

TEST_F(ShortcutsViewTest, RecordingOnThePageStoresTheNewCombination) {
    clickChip(kNotes);
    // Refused for want of a modifier, so the chip goes on asking.
    QTest::keyClick(view.get(), Qt::Key_9);
    EXPECT_EQ(chipTexts()[kNotes], "Press keys…");
    QTest::keyClick(view.get(), Qt::Key_9, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

    EXPECT_EQ(chipTexts()[kNotes], "Ctrl+Alt+Super+9");
    const QJsonObject stored =
        QJsonDocument::fromJson(ports.defaults->data("shortcuts.bindings").value_or(QByteArray())).object();
    EXPECT_EQ(stored["notes"].toObject(),
              (QJsonObject{{"keyCode", 25}, {"carbonMods", 6400}, {"display", "⌃⌥⌘9"}, {"enabled", true}}));
    // Looked up after the recording, because registering again hands out new ids.
    const quint32 notesHotKey = app->shortcuts().hotKeyIDs().value("notes");
    EXPECT_EQ(ports.grabber.grabs.value(notesHotKey).keyCode, 25u);
    EXPECT_EQ(ports.grabber.grabs.value(notesHotKey).modifiers, 6400u);

    clickChip(kCapture);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(chipTexts()[kCapture], "Ctrl+Alt+T");
    EXPECT_EQ(app->shortcuts().recordingAction(), std::nullopt);
}

TEST_F(ShortcutsViewTest, SwitchingOffDropsTheHotKeyAndLowersTheCount) {
    const quint32 before = app->shortcuts().hotKeyIDs().value("keepAwake");
    // Must hold first, or the check below that this grab is gone would prove nothing.
    ASSERT_TRUE(ports.grabber.grabs.contains(before));
    QTest::mouseClick(view->rows()[kKeepAwake]->enabledSwitch(), Qt::LeftButton);

    EXPECT_FALSE(view->rows()[kKeepAwake]->enabledSwitch()->isOn());
    EXPECT_EQ(chipTexts()[kKeepAwake], "Ctrl+Alt+K");
    EXPECT_EQ(app->shortcuts().status(), "5 active shortcuts");
    EXPECT_FALSE(app->shortcuts().hotKeyIDs().contains("keepAwake"));
    EXPECT_FALSE(ports.grabber.grabs.contains(before));
    // The switch saves by itself; until then the defaults had no entry.
    EXPECT_TRUE(ports.defaults->contains("shortcuts.bindings"));
}

TEST_F(ShortcutsViewTest, AKeyTheSystemTookBackShowsAsNotRegistered) {
    for (const ShortcutRow* row : view->rows())
        EXPECT_FALSE(row->showsNotRegistered());
    // Takes the key back after it had been granted, so the row has to react without a new
    // registration.
    ports.grabber.refuseLater(app->shortcuts().hotKeyIDs().value("keepAwake"));

    for (int row = 0; row < view->rows().size(); ++row)
        EXPECT_EQ(view->rows()[row]->showsNotRegistered(), row == kKeepAwake) << row;
    EXPECT_FALSE(app->shortcuts().hotKeyIDs().contains("keepAwake"));
    // Switched off, the binding asks for no key: nothing to warn about.
    QTest::mouseClick(view->rows()[kKeepAwake]->enabledSwitch(), Qt::LeftButton);
    EXPECT_FALSE(view->rows()[kKeepAwake]->showsNotRegistered());
}

TEST_F(ShortcutsViewTest, LeavingThePageEndsTheRecording) {
    clickChip(kNotes);
    // Emits the header's signal directly, as its back button would. No RootView is there to remove
    // the page, so the test destroys the view itself.
    emit view->findChild<PanelHeader*>()->back();
    EXPECT_EQ(app->route(), Route::dashboard());
    view.reset();
    EXPECT_EQ(app->shortcuts().recordingAction(), std::nullopt);
    // Abandoning a recording leaves the binding unchanged.
    EXPECT_EQ(app->shortcuts().binding("notes").display, "⌃⌥N");
}

} // namespace
