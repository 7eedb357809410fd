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

    TempLogFolder logs;
    TestPorts ports;
    std::unique_ptr<AppState> app;
    std::unique_ptr<ShortcutsView> view;
};

TEST_F(ShortcutsViewTest, RendersTheSixRowsWithTheirDefaults) {
    EXPECT_EQ(chipTexts(), (QStringList{"⌃⌥M", "⌃⌥T", "⌃⌥N", "⌃⌥K", "⌃⌥P", "⌃⌥D"}));
    for (const ShortcutRow* row : view->rows())
        EXPECT_TRUE(row->enabledSwitch()->isOn());
}

TEST_F(ShortcutsViewTest, RootViewShowsThePageInThePanel) {
    view.reset();
    RootView root(*app);
    root.resize(360, 640);
    root.show();
    auto* page = qobject_cast<ShortcutsView*>(root.page());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->rows()[kNotes]->chip(), Qt::LeftButton);
    QCoreApplication::processEvents(); // lays the wider chip out
    ASSERT_TRUE(root.grab().save(QStringLiteral(QUINBLE_BINARY_DIR "/shortcuts-page.png")));

    app->setRoute(Route::dashboard());
    EXPECT_EQ(app->shortcuts().recordingAction(), std::nullopt);
}

TEST_F(ShortcutsViewTest, TappingChipsMovesAndEndsTheRecording) {
    clickChip(kNotes);
    EXPECT_EQ(chipTexts()[kNotes], "Press keys…");
    EXPECT_EQ(chipTexts().count("Press keys…"), 1);

    clickChip(kCapture);
    EXPECT_EQ(chipTexts()[kCapture], "Press keys…");
    EXPECT_EQ(chipTexts()[kNotes], "⌃⌥N");

    clickChip(kCapture);
    EXPECT_EQ(app->shortcuts().recordingAction(), std::nullopt);
    EXPECT_EQ(chipTexts()[kCapture], "⌃⌥T");
}

TEST_F(ShortcutsViewTest, RecordingOnThePageStoresTheNewCombination) {
    clickChip(kNotes);
    QTest::keyClick(view.get(), Qt::Key_9);
    EXPECT_EQ(chipTexts()[kNotes], "Press keys…");
    QTest::keyClick(view.get(), Qt::Key_9, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

    EXPECT_EQ(chipTexts()[kNotes], "⌃⌥⌘9");
    const QJsonObject stored =
        QJsonDocument::fromJson(ports.defaults->data("shortcuts.bindings").value_or(QByteArray())).object();
    EXPECT_EQ(stored["notes"].toObject(),
              (QJsonObject{{"keyCode", 25}, {"carbonMods", 6400}, {"display", "⌃⌥⌘9"}, {"enabled", true}}));
    const quint32 notesHotKey = app->shortcuts().hotKeyIDs().value("notes");
    EXPECT_EQ(ports.grabber.grabs.value(notesHotKey).keyCode, 25u);
    EXPECT_EQ(ports.grabber.grabs.value(notesHotKey).modifiers, 6400u);

    clickChip(kCapture);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(chipTexts()[kCapture], "⌃⌥T");
    EXPECT_EQ(app->shortcuts().recordingAction(), std::nullopt);
}

TEST_F(ShortcutsViewTest, SwitchingOffDropsTheHotKeyAndLowersTheCount) {
    const quint32 before = app->shortcuts().hotKeyIDs().value("keepAwake");
    ASSERT_TRUE(ports.grabber.grabs.contains(before));
    QTest::mouseClick(view->rows()[kKeepAwake]->enabledSwitch(), Qt::LeftButton);

    EXPECT_FALSE(view->rows()[kKeepAwake]->enabledSwitch()->isOn());
    EXPECT_EQ(chipTexts()[kKeepAwake], "⌃⌥K");
    EXPECT_EQ(app->shortcuts().status(), "5 active shortcuts");
    EXPECT_FALSE(app->shortcuts().hotKeyIDs().contains("keepAwake"));
    EXPECT_FALSE(ports.grabber.grabs.contains(before));
    EXPECT_TRUE(ports.defaults->contains("shortcuts.bindings"));
}

TEST_F(ShortcutsViewTest, LeavingThePageEndsTheRecording) {
    clickChip(kNotes);
    emit view->findChild<PanelHeader*>()->back();
    EXPECT_EQ(app->route(), Route::dashboard());
    view.reset();
    EXPECT_EQ(app->shortcuts().recordingAction(), std::nullopt);
    EXPECT_EQ(app->shortcuts().binding("notes").display, "⌃⌥N");
}

} // namespace
