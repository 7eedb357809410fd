/*
 * Runs the desktop icon switch against a fake desktop that can refuse a change, have no icons at
 * all or be changed from outside. The tool's state follows what the desktop reports after a write,
 * not what was asked for, so each test sets the fake first and then compares state, status text
 * and log. A later change in the fake reaches the tool only through refresh() or, with a delay
 * given, through the postponed first read.
 */
#include "tools/system/HideDesktopTool.h"
#include "core/FileLog.h"
#include "support/FakeDesktopIcons.h"
#include "support/TempLogFolder.h"
#include "ui/Theme.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drains the log first, so that lines still waiting are in the file before it is read. A file that
// cannot be opened gives an empty text, which the callers treat as a log without errors.
QString logText(const TempLogFolder& logs) {
    FileLog::shared().drain();
    QFile file(logs.folder() + "/quinble.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(HideDesktopTool, StartsFromTheSessionAndShowsWhatItReportsAfterEachChange) {
    // An error is expected only where the result differs from the wish. In "refused hide" the
    // icons start visible, hiding is wanted and they stay visible, so shows is false and logsError
    // is true. "hide again" changes nothing, yet it still has to write.
    const struct {
        const char* name;
        bool startsHidden;
        bool refuses;
        bool wanted;
        bool shows;
        bool logsError;
    } cases[] = {
        {"hide", false, false, true, true, false},       {"show", true, false, false, false, false},
        {"hide again", true, false, true, true, false},  {"refused hide", false, true, true, false, true},
        {"refused show", true, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the error of a refused change out of the log read by
        // the next one.
        TempLogFolder logs;
        QDir().mkpath(logs.folder());
        FakeDesktopIcons icons;
        icons.isHidden = c.startsHidden;
        icons.refuses = c.refuses;
        HideDesktopTool tool(icons);
        EXPECT_EQ(tool.isHidden(), c.startsHidden);
        tool.setActive(c.wanted);
        EXPECT_EQ(icons.writes, QList<bool>{c.wanted}) << "the write is made even without a change";
        EXPECT_EQ(tool.isHidden(), c.shows);
        EXPECT_EQ(tool.status(), c.shows ? "Icons hidden" : "Icons visible");
        EXPECT_EQ(tool.statusColor(), c.shows ? Theme::greenSoft : Theme::textMuted);
        EXPECT_EQ(logText(logs).contains("ERROR"), c.logsError);
    }
}

// Stock GNOME draws no desktop icons: the row says so instead of "Icons visible", and a switch that
// springs back is no error to log.
TEST(HideDesktopTool, ADesktopWithoutIconsSaysSoAndLogsNoError) {
    TempLogFolder logs;
    QDir().mkpath(logs.folder());
    FakeDesktopIcons icons;
    icons.noIcons = true;
    HideDesktopTool tool(icons);
    EXPECT_EQ(tool.status(), "No desktop icons here");
    EXPECT_EQ(tool.statusColor(), Theme::textMuted);
    EXPECT_FALSE(tool.desktopDrawsIcons());
    // Asks for hidden icons on a desktop that has none: the switch has to fall back to inactive,
    // and unlike a refused change this leaves no error in the log.
    tool.setActive(true);
    EXPECT_FALSE(tool.isActive());
    EXPECT_EQ(tool.status(), "No desktop icons here");
    EXPECT_FALSE(logText(logs).contains("ERROR")) << logText(logs).toStdString();

    // The desktop's icons came (the extension was installed): the next read shows them.
    icons.noIcons = false;
    tool.refresh();
    EXPECT_EQ(tool.status(), "Icons visible");
    EXPECT_TRUE(tool.desktopDrawsIcons());
}

TEST(HideDesktopTool, RefreshPicksUpAChangeMadeElsewhere) {
    FakeDesktopIcons icons;
    HideDesktopTool tool(icons);
    // Connected after the constructor, so the signals counted come from the refreshes below.
    QSignalSpy changed(&tool, &QuinbleTool::changed);
    icons.isHidden = true;
    tool.refresh();
    EXPECT_TRUE(tool.isHidden());
    // The second refresh reads the same state again and must stay silent, which keeps the count at
    // 1.
    tool.refresh();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(tool.hasDetail());
}

// In the application the first read waits until the dashboard has been painted.
TEST(HideDesktopTool, ADelayedFirstReadShowsVisibleUntilTheSessionIsRead) {
    FakeDesktopIcons icons;
    icons.isHidden = true;
    HideDesktopTool tool(icons, nullptr, std::chrono::milliseconds(50));
    QSignalSpy changed(&tool, &QuinbleTool::changed);
    // Runs the events already pending, which shows that the first read is not merely queued for
    // the next turn of the event loop but waits for its delay.
    QCoreApplication::processEvents();
    EXPECT_EQ(icons.reads, 0);
    EXPECT_EQ(tool.status(), "Icons visible");
    // The 20 seconds are an upper limit for a slow machine; the wait ends as soon as the tool
    // reports hidden icons.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tool.isHidden(); }, 20000));
    EXPECT_EQ(icons.reads, 1);
    EXPECT_EQ(changed.size(), 1);
}
