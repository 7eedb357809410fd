#include "tools/input-audio/MicMuteDetailView.h"
#include "app/AppState.h"
#include "support/PageTesting.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/input-audio/KbdChip.h"
#include "tools/input-audio/MicMuteTool.h"
#include "ui/FSwitch.h"
#include "ui/PanelHeader.h"
#include "ui/SettingRow.h"
#include "ui/StatusPill.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace PageTesting;

class MicMuteDetailViewTest : public ::testing::Test {
protected:
    MicMuteDetailViewTest() {
        microphone = ports.audioDevices.add(true, "Studio Microphone");
        ports.audioDevices.defaultInput = microphone;
    }

    MicMuteDetailView& page() {
        if (!m_page) {
            app = std::make_unique<AppState>(ports.ports());
            m_page = std::make_unique<MicMuteDetailView>(app->micMute(), *app);
            showAsInPanel(*m_page);
        }
        return *m_page;
    }
    QString text(const char* name) { return page().findChild<TextLabel*>(name)->text(); }
    QString pill() { return page().findChild<PanelHeader*>()->pill()->text(); }
    FSwitch* control(const char* name) { return page().findChild<FSwitch*>(name); }
    bool screenshot(const QString& name) { return saveScreenshot(page(), name); }

    TempLogFolder logs;
    TestPorts ports;
    quint32 microphone = 0;
    std::unique_ptr<AppState> app;

private:
    std::unique_ptr<MicMuteDetailView> m_page;
};

TEST_F(MicMuteDetailViewTest, TheHotKeyTurnsThePageToMuted) {
    EXPECT_EQ(pill(), "Live");
    EXPECT_EQ(text("stateTitle"), "Microphone live");
    EXPECT_EQ(text("stateDetail"), "Apps can use your mic");
    EXPECT_TRUE(screenshot("mic-mute-live"));

    ports.grabber.press(1); // Alt+Super+M, the first hot key registered
    QCoreApplication::processEvents();
    EXPECT_EQ(pill(), "Muted");
    EXPECT_EQ(page().findChild<PanelHeader*>()->pill()->color(), Theme::red);
    EXPECT_EQ(text("stateTitle"), "Microphone muted");
    EXPECT_EQ(text("stateDetail"), "No app can hear you");
    EXPECT_TRUE(control("mutedSwitch")->isOn());
    EXPECT_TRUE(ports.audioDevices.devices[microphone].muted);
    EXPECT_TRUE(screenshot("mic-mute-muted"));
}

TEST_F(MicMuteDetailViewTest, WithoutAnInputDeviceTheSwitchSpringsBack) {
    ports.audioDevices.defaultInput = 0;
    click(control("mutedSwitch"));
    EXPECT_EQ(pill(), "Live");
    EXPECT_FALSE(control("mutedSwitch")->isOn());
    EXPECT_EQ(page().findChild<SettingRow*>("inputRow")->findChild<TextLabel*>()->text(), "Unknown Device");
}

TEST_F(MicMuteDetailViewTest, SettingsAreStoredAtEachSwitchAndTheShortcutIsShown) {
    click(control("pushToTalk"));
    EXPECT_EQ(ports.defaults->value("mic.pushToTalk"), UserDefaults::Value(true));
    EXPECT_TRUE(control("pushToTalk")->isOn());
    click(control("pushToTalk"));
    EXPECT_EQ(ports.defaults->value("mic.pushToTalk"), UserDefaults::Value(false));
    click(control("playSound"));
    EXPECT_EQ(ports.defaults->value("mic.playSound"), UserDefaults::Value(false));

    EXPECT_EQ(page().findChild<KbdChip*>()->text(), "Alt+Super+M");
    EXPECT_EQ(page().findChild<SettingRow*>("inputRow")->findChild<TextLabel*>()->text(),
              "Studio Microphone");
}

} // namespace
