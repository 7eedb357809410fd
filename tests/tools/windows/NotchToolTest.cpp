/*
 * Drives NotchTool and its settings page against TestPorts, so the stored settings, the
 * now-playing source and the clock are all in the test's hands. A tool is built from the ports,
 * changed through its setters, and then judged by what landed in the defaults, how many readings
 * the source was asked for and which timers still run. The panel has no window outside X11, so
 * switching on and off is checked without one. The page test goes through AppState, clicks a
 * button and reads the labels back.
 */
#include "tools/windows/NotchTool.h"
#include "app/AppState.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/windows/NotchController.h"
#include "tools/windows/NotchDetailView.h"
#include "ui/PanelHeader.h"
#include "ui/StatusPill.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// U+001F joins the fields of one reading; being a control character, it leaves spaces and commas
// inside a title alone.
QChar separator() {
    return QChar(0x1F);
}

} // namespace

TEST(NotchTool, SettingsReadWithDefaultsClampAndWriteBack) {
    const struct {
        const char* name;
        // No value means the key was never written, which differs from a stored zero: absent gives
        // 3 items, zero gives 1.
        std::optional<UserDefaults::Value> stored;
        int items;
    } cases[] = {
        {"absent", std::nullopt, 3}, {"zero", qint64(0), 1},    {"nine", qint64(9), 4},
        {"two", qint64(2), 2},       {"text", QString("2"), 3}, {"fraction", 2.5, 3},
    };
    // Whole numbers are clamped to 1 to 4, so 0 becomes 1 and 9 becomes 4. A value of another type
    // is not converted: the text "2" and the fraction 2.5 both give the default 3.
    for (const auto& c : cases) {
        TestPorts ports;
        if (c.stored)
            ports.defaults->setValue("notch.maxItems", *c.stored);
        ports.defaults->setValue("notch.shelf", QString("yes")); // wrong type: the default
        NotchTool tool(ports.ports());
        EXPECT_EQ(tool.maxItems(), c.items) << c.name;
        EXPECT_TRUE(tool.showShelf()) << c.name;
        EXPECT_FALSE(tool.enabled()) << c.name;
        EXPECT_EQ(tool.status(), "Hover widgets & file shelf");
        EXPECT_EQ(tool.statusColor(), Theme::textMuted);
        // A tool that is switched off asks the source for nothing.
        EXPECT_EQ(ports.nowPlaying.reads, 0) << c.name;
        // Reading writes nothing back.
        EXPECT_EQ(ports.defaults->value("notch.maxItems"), c.stored) << c.name;
    }

    TestPorts ports;
    NotchTool tool(ports.ports());
    QSignalSpy changes(&tool, &QuinbleTool::changed);
    tool.setMaxItems(3);
    // 3 is already in effect, so no signal goes out, yet the setter still writes it: the key goes
    // from absent to 3.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(ports.defaults->value("notch.maxItems"), UserDefaults::Value(qint64(3)));
    tool.setMaxItems(7);
    EXPECT_EQ(tool.maxItems(), 4);
    EXPECT_EQ(ports.defaults->value("notch.maxItems"), UserDefaults::Value(qint64(4)));
    tool.setShowMeetings(false);
    EXPECT_FALSE(defaultsBool(*ports.defaults, "notch.meetings", true));
    // One signal for 3 becoming 4 and one for the meetings switch.
    EXPECT_EQ(changes.count(), 2);
}

TEST(NotchTool, SwitchingOnStartsReadingsAndEveryAssignmentAppliesAgain) {
    TempLogFolder logs;
    TestPorts ports;
    NotchTool tool(ports.ports());
    EXPECT_FALSE(tool.hasController()); // a fresh install makes no panel
    tool.setActive(true);
    ASSERT_TRUE(tool.hasController());
    // Outside X11 the panel has no screen to hang from: no window, no poll.
    EXPECT_EQ(tool.controller().window(), nullptr);
    EXPECT_FALSE(tool.controller().isPolling());
    EXPECT_TRUE(defaultsBool(*ports.defaults, "notch.enabled", false));
    // So the row does not claim it runs (as on native Wayland).
    EXPECT_EQ(tool.status(), "Needs an X11 session");
    EXPECT_EQ(tool.statusColor(), Theme::textMuted);
    EXPECT_TRUE(tool.enabled());
    EXPECT_FALSE(tool.isActive());
    // Switching on asks for a reading at once, without waiting for a clock tick.
    EXPECT_EQ(ports.nowPlaying.reads, 1);
    ports.nowPlaying.answer(QStringList{"Playing", "Song", "Band", "", "1", "0"}.join(separator()));
    ASSERT_TRUE(tool.nowPlaying().track());

    tool.setEnabled(false);
    EXPECT_FALSE(tool.nowPlaying().track());
    // The two second timer behind the readings has to stop along with them.
    EXPECT_EQ(ports.clock.running(std::chrono::seconds(2)), 0);
    // Switching off makes the controller too, when it did not exist yet.
    TestPorts off;
    NotchTool never(off.ports());
    never.setEnabled(false);
    EXPECT_TRUE(never.hasController());
    tool.setEnabled(false); // the same value still applies (and writes) the off state
    // The fallback is the opposite of the expected value, so a missing key would fail here; only a
    // stored false passes.
    EXPECT_FALSE(defaultsBool(*ports.defaults, "notch.enabled", true));

    // On at launch: readings start with the tool.
    TestPorts relaunch;
    // Stored before the tool is built, because the constructor is what reads it and starts the
    // readings.
    relaunch.defaults->setBool("notch.enabled", true);
    NotchTool started(relaunch.ports());
    EXPECT_TRUE(started.hasController());
    EXPECT_TRUE(started.nowPlaying().isStarted());
    EXPECT_EQ(relaunch.nowPlaying.reads, 1);
}

TEST(NotchDetailView, ItemButtonsAndSwitchesWriteTheTool) {
    TempLogFolder logs;
    TestPorts ports;
    AppState app(ports.ports());
    NotchDetailView page(app.notch(), app);
    // Lets show() lay the page out and mark it visible without putting a window on the screen.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.setFixedWidth(360);
    page.show();
    // Events run first so that queued label updates are in. findChildren returns hidden labels as
    // well, so a text expected to be absent must be gone from the labels, not merely hidden.
    auto texts = [&] {
        QCoreApplication::processEvents();
        QStringList shown;
        for (const TextLabel* label : page.findChildren<TextLabel*>())
            shown.append(label->text());
        return shown;
    };
    EXPECT_TRUE(texts().contains("Show at most 3"));
    EXPECT_EQ(page.findChild<PanelHeader*>()->pill()->text(), "Off");
    page.findChild<QAbstractButton*>("items1")->click();
    EXPECT_EQ(app.notch().maxItems(), 1);
    EXPECT_TRUE(texts().contains("Show at most 1"));
    EXPECT_TRUE(texts().contains(NotchTool::unavailableReason)) << "said before it is switched on";
    app.notch().setEnabled(true);
    QCoreApplication::processEvents();
    // Outside X11 (as on native Wayland) nothing shows, and the page says so instead of how to use it.
    EXPECT_EQ(page.findChild<PanelHeader*>()->pill()->text(), "Off");
    EXPECT_TRUE(texts().contains(NotchTool::unavailableReason));
    EXPECT_TRUE(texts().contains("Not shown in this session"));
    EXPECT_FALSE(texts().contains("Hover the tab at the top of the screen to expand it"));
    for (const char* title :
         {"Now Playing", "Meetings", "Quick actions", "Drag & drop shelf", "Enable notch panel"})
        EXPECT_TRUE(texts().contains(title)) << title;
}
