/*
 * Drives the keep awake page the way a user would, with clicks on its widgets, and checks the
 * texts it shows against the state of the tool behind it. The tool lives in an AppState on fake
 * ports, so a test sets the power source, battery helper or clock, acts on the page or the tool,
 * and reads the page again. The page is built at its first use, which lets a test prepare ports
 * and tool beforehand. The closed-lid table test leaves this shared page alone and builds a view
 * of its own for each case.
 */
#include "tools/sessions/KeepAwakeDetailView.h"
#include "app/AppState.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "ui/FSwitch.h"
#include "ui/PanelHeader.h"
#include "ui/StatusPill.h"
#include "ui/TextLabel.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using State = KeepAwakeTool::ClamshellState;
using Status = BatteryHelper::Status;

namespace {

using namespace PageTesting;

// Members are destroyed in reverse order of declaration: the page goes before the AppState it
// refers to, and that goes before the ports it was built on. Keep this order when adding members.
class KeepAwakeDetailViewTest : public ::testing::Test {
protected:
    KeepAwakeTool& tool() { return app.keepAwake(); }
    KeepAwakeDetailView& page() {
        if (!m_page) {
            m_page = std::make_unique<KeepAwakeDetailView>(tool(), app);
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    // Uses EXPECT_NE because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one. The name goes into the message, so a renamed widget shows up by
    // name.
    template <typename T> T* child(const QString& name) {
        T* found = page().findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString text(const QString& name) { return child<TextLabel>(name)->text(); }
    // isVisibleTo asks whether the note would show if the page did, so the answer does not hang on
    // the page itself being on screen.
    bool noteShown() { return child<QAbstractButton>("clamshellNote")->isVisibleTo(&page()); }
    QStringList texts() { return visibleTexts(page()); }
    // Clicks the labels whose text matches exactly, hidden ones included. No match is not
    // reported, so a caller checks beforehand that the text is there.
    void clickText(const QString& text) {
        for (TextLabel* label : page().findChildren<TextLabel*>()) {
            if (label->text() == text)
                click(label);
        }
    }
    void screenshot(const QString& name) { EXPECT_TRUE(saveScreenshot(page(), "keep-awake-" + name)); }

    TempLogFolder logs;
    TestPorts ports;
    // Built together with the fixture, before a test body runs. Tests that change ports afterwards
    // rely on the tool seeing those changes.
    AppState app{ports.ports()};

private:
    std::unique_ptr<KeepAwakeDetailView> m_page;
};

} // namespace

TEST_F(KeepAwakeDetailViewTest, RendersEachClosedLidState) {
    const struct {
        const char* name;
        bool mode;
        Status status;
        // No value leaves a request to the helper unanswered, or means that none is expected.
        std::optional<bool> answer;
        bool onMains;
        const char* subtitle;
        const char* note; // nullptr: no note
    } cases[] = {
        {"off", false, Status::enabled, std::nullopt, true, "Closed-lid no-sleep", nullptr},
        {"needs-approval", true, Status::requiresApproval, std::nullopt, true,
         "Approve the helper when asked",
         "Approve QuinbleBatteryHelper when the system asks for your password to enable closed-display "
         "mode."},
        {"needs-install", true, Status::notRegistered, std::nullopt, true, "Battery helper not installed",
         "Closed-display mode needs the battery helper that the Quinble package installs; the system bus "
         "can’t start it here."},
        {"applying", true, Status::enabled, std::nullopt, true, "Applying system sleep setting",
         "Applying closed-display mode through the background helper."},
        {"active-ac", true, Status::enabled, true, true, "AC power connected",
         "Closed-display mode is active on AC power. The computer may run warm with the lid closed."},
        {"active-battery", true, Status::enabled, true, false, "Battery power",
         "Closed-display mode is active on battery. The computer may run warm and drain power with the lid "
         "closed."},
        {"failed", true, Status::enabled, false, true, "Could not apply the system sleep setting",
         "Quinble could not apply the system sleep setting. Reinstall or approve the helper from Settings."},
    };
    for (const auto& c : cases) {
        TempLogFolder caseLogs;
        TestPorts casePorts;
        casePorts.batteryHelper.currentStatus = c.status;
        // Registering leaves the status as it is, so the approval and install cases keep their
        // state when the tool tries to register.
        casePorts.batteryHelper.statusAfterRegister = c.status;
        // Held answers keep the applying case pending; the active and failed cases get theirs from
        // answerSleep below.
        casePorts.batteryHelper.holdSleepAnswers = true;
        casePorts.acPower.onMains = c.onMains;
        AppState caseApp(casePorts.ports());
        // Mode and answer are set before the view exists, so the view has to show the right state
        // from its construction and not just follow later changes.
        if (c.mode)
            caseApp.keepAwake().setClamshellMode(true);
        if (c.answer)
            casePorts.batteryHelper.answerSleep(*c.answer);

        KeepAwakeDetailView view(caseApp.keepAwake(), caseApp);
        showAsInPanel(view);
        const QStringList shown = visibleTexts(view);
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.subtitle))) << c.name;
        EXPECT_EQ(view.findChild<QAbstractButton*>("clamshellNote")->isVisible(), c.note != nullptr)
            << c.name;
        if (c.note) {
            EXPECT_TRUE(shown.contains(QString::fromUtf8(c.note))) << c.name;
        }
        EXPECT_TRUE(saveScreenshot(view, QStringLiteral("keep-awake-") + c.name));
    }
}

// The package installs the helper, so a missing one has no action here; an approval can be asked for.
TEST_F(KeepAwakeDetailViewTest, NoteOpensLoginItemsAndNeverClaimsToInstall) {
    ports.batteryHelper.currentStatus = Status::requiresApproval;
    ports.batteryHelper.statusAfterRegister = Status::requiresApproval;
    tool().setClamshellMode(true);
    EXPECT_TRUE(child<QWidget>("clamshellNoteChevron")->isVisibleTo(&page()));
    click(child<QAbstractButton>("clamshellNote"));
    EXPECT_EQ(ports.batteryHelper.loginItemsOpened, 1);

    ports.batteryHelper.currentStatus = Status::notRegistered;
    ports.batteryHelper.statusAfterRegister = Status::notRegistered;
    // Switching off and on makes the tool look at the helper's new status without waiting for a
    // poll.
    tool().setClamshellMode(false);
    tool().setClamshellMode(true);
    // Switching the mode on tries to register by itself, so the count is taken after it and only a
    // registration caused by the click would change it.
    const int registrations = ports.batteryHelper.registerCalls;
    EXPECT_FALSE(child<QWidget>("clamshellNoteChevron")->isVisibleTo(&page()));
    click(child<QAbstractButton>("clamshellNote"));
    EXPECT_EQ(ports.batteryHelper.registerCalls, registrations);
    // Still the one from the approval half of the test.
    EXPECT_EQ(ports.batteryHelper.loginItemsOpened, 1);
}

TEST_F(KeepAwakeDetailViewTest, HeroFollowsTheToolAndItsSwitchStartsAndStops) {
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "Off");
    click(child<FSwitch>("activeSwitch"));
    EXPECT_TRUE(tool().manualOn());
    EXPECT_EQ(text("status"), "On · indefinite");
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "Awake");
    screenshot("session");

    // With a trigger holding, switching off ends the session but the switch springs back.
    tool().setTriggerWhileOnPower(true);
    click(child<FSwitch>("activeSwitch"));
    EXPECT_FALSE(tool().manualOn());
    EXPECT_TRUE(child<FSwitch>("activeSwitch")->isOn());
    EXPECT_EQ(text("status"), "On · trigger active");
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->text(), "Awake");
}

TEST_F(KeepAwakeDetailViewTest, DurationChipsRestartOnlyARunningSession) {
    // Without a running session the chip only stores the choice.
    click(child<QAbstractButton>("chip.h1"));
    EXPECT_EQ(tool().selectedDuration(), KeepAwakeDuration::h1);
    EXPECT_FALSE(tool().isActive());

    tool().setSelectedDuration(KeepAwakeDuration::m15);
    tool().start();
    // Ten of the fifteen minutes are left here. The chip starts an hour from the current time, so
    // the end is now plus 3600 seconds, with neither the five minutes passed nor the ten left
    // counted in.
    ports.clock.advance(5min);
    click(child<QAbstractButton>("chip.h1"));
    EXPECT_EQ(*tool().endDate(), ports.clock.now().addSecs(3600));
    EXPECT_EQ(text("status"), "On · 1h 0m left");
    // 3599 seconds are left, and minutes are cut, not rounded, so the hour drops to 59m.
    ports.clock.advance(1s);
    EXPECT_EQ(text("status"), "On · 59m left");
}

TEST_F(KeepAwakeDetailViewTest, ApplicationTriggerNeedsAChosenApplication) {
    EXPECT_TRUE(texts().contains("Choose an app…"));
    EXPECT_FALSE(child<FSwitch>("appSwitch")->isEnabled());

    QTemporaryDir apps;
    QFile entry(apps.filePath("org.example.Editor.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    // Closing flushes the text, so the entry is complete on disk when it is read.
    entry.close();
    // Only the temporary folder is given, so the outcome does not depend on the applications
    // installed on the machine.
    ports.applications = ApplicationDirectory({apps.path()});
    ports.applicationPicker.answer = entry.fileName();
    clickText("Choose an app…");
    EXPECT_TRUE(texts().contains("Editor"));
    EXPECT_TRUE(child<FSwitch>("appSwitch")->isEnabled());

    click(child<FSwitch>("appSwitch"));
    EXPECT_TRUE(tool().triggerWhileAppRunning());
    screenshot("triggers");
}

// The closed-lid state shows only while the mode is on, also while the helper restores sleep.
TEST_F(KeepAwakeDetailViewTest, SwitchingClosedLidOffHidesTheNoteAtOnce) {
    ports.batteryHelper.holdSleepAnswers = true;
    tool().setClamshellMode(true);
    ports.batteryHelper.answerSleep(true);
    // Without a note on screen first, the checks that it is gone would prove nothing.
    ASSERT_TRUE(noteShown());
    click(child<FSwitch>("clamshellSwitch"));
    EXPECT_FALSE(tool().clamshellMode());
    const auto showsOff = [&] {
        EXPECT_FALSE(noteShown());
        EXPECT_TRUE(texts().contains("Closed-lid no-sleep"));
        EXPECT_FALSE(texts().contains("Applying system sleep setting"));
    };
    showsOff();
    // The helper refuses to restore sleep. The page must go on showing off, as the mode itself is
    // already off.
    ports.batteryHelper.answerSleep(false);
    showsOff();
    ports.clock.advance(std::chrono::seconds(5)); // the restore is sent again
    // True switched the mode on, the first false asked for the restore, the second is its repeat
    // after the refusal.
    EXPECT_EQ(ports.batteryHelper.sleepRequests, (std::vector<bool>{true, false, false}));
    ports.batteryHelper.answerSleep(true);
    showsOff();
    screenshot("closed-lid-off");
}
