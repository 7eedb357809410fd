/*
 * Checks what starting and stopping presentation mode does to keep awake, the desktop icons, the
 * microphone and the focus shortcuts. Most tests drive the tool through a whole AppState and then
 * read the fakes underneath, so they see the effect and not just the tool's own account of it. The
 * last test replaces the fake shortcuts with real shell scripts in a temporary folder and waits
 * for their output.
 */
#include "tools/sessions/PresentationTool.h"
#include "app/AppState.h"
#include "platform/shortcuts/ScriptFolderShortcuts.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/input-audio/MicMuteTool.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "tools/system/HideDesktopTool.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class PresentationToolTest : public ::testing::Test {
protected:
    // The microphone is in place as the default input before app() builds the AppState, so the
    // tools find it from the start.
    PresentationToolTest() {
        microphone = ports.audioDevices.add(true, "Microphone");
        ports.audioDevices.defaultInput = microphone;
    }
    // Built on first use, so a test can still arrange ports beforehand.
    AppState& app() {
        if (!m_app)
            m_app = std::make_unique<AppState>(ports.ports());
        return *m_app;
    }
    // Reads the fake device itself, not what a tool remembers about it.
    bool micMuted() { return ports.audioDevices.devices[microphone].muted; }

    TempLogFolder logs;
    TestPorts ports;
    quint32 microphone = 0;

private:
    std::unique_ptr<AppState> m_app;
};

} // namespace

TEST_F(PresentationToolTest, DefaultsStartKeepAwakeHideIconsAndRunFocusOn) {
    PresentationTool& tool = app().presentation();
    EXPECT_EQ(tool.status(), "Off") << "never restored after a launch";
    tool.setActive(true);
    EXPECT_TRUE(tool.isActive());
    EXPECT_TRUE(app().keepAwake().manualOn());
    EXPECT_TRUE(ports.desktopIcons.isHidden);
    // Muting the microphone is the one step here that is not included by default.
    EXPECT_FALSE(micMuted());
    EXPECT_EQ(ports.userShortcuts.runs, QStringList{"Quinble Focus On"});
    EXPECT_EQ(tool.status(), "On");

    tool.setActive(false);
    EXPECT_FALSE(app().keepAwake().manualOn());
    EXPECT_FALSE(ports.desktopIcons.isHidden);
    // The list of runs grows over the whole test, so this checks the order as well as the names.
    EXPECT_EQ(ports.userShortcuts.runs, (QStringList{"Quinble Focus On", "Quinble Focus Off"}));
}

// What start and stop do with the icons and the microphone, where either may have changed behind
// the tools' backs after they last read it.
TEST_F(PresentationToolTest, UndoesOnlyWhatItChanged) {
    // The restore columns are what start() must note for stop(). In the third row the icons were
    // visible and get hidden, so restoreVisible is true; the microphone is muted but not included,
    // so restoreLive is false and it is still muted after the stop.
    const struct {
        const char* name;
        bool hideDesktop, muteMic;
        bool iconsHiddenBefore, micMutedBefore;
        bool hiddenAfterStop, mutedAfterStop;
        bool restoreVisible, restoreLive;
    } cases[] = {
        {"both changed and undone", true, true, false, false, false, false, true, true},
        {"already hidden and muted stay so", true, true, true, true, true, true, false, false},
        {"mic not included is left alone", true, false, false, true, false, true, true, false},
        {"icons not included", false, true, true, false, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPorts fakes;
        const quint32 mic = fakes.audioDevices.add(true, "Microphone");
        fakes.audioDevices.defaultInput = mic;
        // The settings are stored before the AppState exists, so its tools are built with them in
        // place.
        fakes.defaults->setBool("pm.hideDesktop", c.hideDesktop);
        fakes.defaults->setBool("pm.muteMic", c.muteMic);
        fakes.defaults->setBool("pm.dnd", false);
        AppState state(fakes.ports());
        // Changed elsewhere after the tools read them at start-up.
        fakes.desktopIcons.isHidden = c.iconsHiddenBefore;
        // Written straight into the fake, past the tools. start() must therefore look at the real
        // state: relying on an earlier reading, it would take a muted microphone for a live one
        // and unmute it at the stop.
        fakes.audioDevices.devices[mic].muted = c.micMutedBefore;

        PresentationTool& tool = state.presentation();
        tool.start();
        EXPECT_EQ(tool.restoreHideDesktopVisible(), c.restoreVisible);
        EXPECT_EQ(tool.restoreMicLive(), c.restoreLive);
        tool.stop();
        EXPECT_EQ(fakes.desktopIcons.isHidden, c.hiddenAfterStop);
        EXPECT_EQ(fakes.audioDevices.devices[mic].muted, c.mutedAfterStop);
        EXPECT_TRUE(fakes.userShortcuts.runs.isEmpty()) << "Do Not Disturb was not included";
    }
}

TEST_F(PresentationToolTest, StopReadsTheIncludeSettingsAsTheyAreNow) {
    PresentationTool& tool = app().presentation();
    tool.start();
    // start() has already hidden the icons at this point. stop() goes by the setting as it is now,
    // so it leaves them hidden.
    tool.setIncludeHideDesktop(false);
    EXPECT_FALSE(defaultsBool(*ports.defaults, "pm.hideDesktop", true));
    tool.stop();
    EXPECT_TRUE(ports.desktopIcons.isHidden) << "no longer included, so not shown again";

    // A session the user started is ended too; a trigger keeps keep awake on.
    app().keepAwake().start();
    tool.start();
    tool.stop();
    // Unlike the icons and the microphone, keep awake is not put back to how it was before
    // start().
    EXPECT_FALSE(app().keepAwake().manualOn());
}

TEST(PresentationWithScripts, RunsTheUsersFocusScripts) {
    QTemporaryDir folder;
    const QString marker = folder.filePath("marker");
    // The file names must equal the shortcut names, since the tool asks for them by these
    // constants.
    for (const QString& name : {PresentationTool::kFocusOn, PresentationTool::kFocusOff}) {
        QFile script(folder.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each script appends its own name to the marker file, so the file shows both which
        // scripts ran and in what order. The quotes keep a name or path with blanks in one piece.
        script.write(QStringLiteral("#!/bin/sh\necho '%1' >> '%2'\n").arg(name, marker).toUtf8());
        script.close();
        // The owner needs the execute bit for the script to run. The file is closed first because
        // Linux refuses to execute a file that is still open for writing.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ScriptFolderShortcuts shortcuts(folder.path(), ::geteuid());
    auto defaults = UserDefaults::inMemory();
    PresentationTool tool(*defaults, shortcuts);
    // Before the first script has run there is no marker file; that counts as no lines, so the
    // waits below can simply poll.
    const auto lines = [&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    };
    tool.start();
    // The script's line arrives some time after start() returns. Waiting for it before stop()
    // keeps the two scripts from overlapping and writing in the wrong order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 1; }, 5000));
    tool.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() == 2; }, 5000));
    EXPECT_EQ(lines(), (QStringList{PresentationTool::kFocusOn, PresentationTool::kFocusOff}));
}
