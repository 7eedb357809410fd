#pragma once

#include "app/AppPorts.h"
#include "app/HotKeyCenter.h"
#include "core/UserDefaults.h"
#include "platform/apps/ApplicationDirectory.h"
#include "support/FakeAcPower.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeApplicationPicker.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioStreams.h"
#include "support/FakeBatteryHelper.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/FakeKeyboardGrab.h"
#include "support/FakeLinkOpener.h"
#include "support/FakeLoginItems.h"
#include "support/FakePowerAssertions.h"
#include "support/FakeProcessList.h"
#include "support/FakeRatesDownloader.h"
#include "support/FakeSessionClock.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSystemBattery.h"
#include "support/FakeUpdater.h"
#include "support/FakeUserShortcuts.h"
#include "support/FakeWindowFrames.h"

#include <memory>

// Fakes for every port of the app model, owned together.
struct TestPorts {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeHotKeyGrabber grabber;
    HotKeyCenter hotKeys{grabber};
    FakeLoginItems loginItems;
    FakeBatteryHelper batteryHelper;
    FakeRatesDownloader ratesDownloader;
    FakeUpdater updater;
    FakeUserShortcuts userShortcuts;
    FakePowerAssertions powerAssertions;
    FakeAcPower acPower;
    ApplicationDirectory applications{QStringList{}};
    FakeProcessList processes;
    FakeApplicationPicker applicationPicker;
    FakeSessionClock clock;
    FakeAudioDevices audioDevices;
    FakeAudioStreams audioStreams;
    FakeSoundPlayer sounds;
    FakeSystemBattery systemBattery;
    FakeAccessibilityTrust accessibility;
    FakeKeyboardGrab keyboardGrab;
    FakeWindowFrames windowFrames;
    FakeLinkOpener links;

    AppPorts ports() { return assemble(hotKeys, batteryHelper); }
    // The fakes around a real hot-key centre (X11 tests).
    AppPorts portsWith(HotKeyCenter& realHotKeys) { return assemble(realHotKeys, batteryHelper); }
    // The fakes around a real helper client on a private bus.
    AppPorts portsWith(BatteryHelper& realHelper) { return assemble(hotKeys, realHelper); }
    AppPorts assemble(HotKeyCenter& keys, BatteryHelper& helper) {
        // One field a line: each new port adds one line.
        return AppPorts{
            .defaults = *defaults,
            .hotKeys = keys,
            .loginItems = loginItems,
            .batteryHelper = helper,
            .ratesDownloader = ratesDownloader,
            .updater = updater,
            .userShortcuts = userShortcuts,
            .powerAssertions = powerAssertions,
            .acPower = acPower,
            .applications = applications,
            .processes = processes,
            .applicationPicker = applicationPicker,
            .clock = clock,
            .audioDevices = audioDevices,
            .audioStreams = audioStreams,
            .sounds = sounds,
            .systemBattery = systemBattery,
            .accessibility = accessibility,
            .keyboardGrab = keyboardGrab,
            .windowFrames = windowFrames,
            .links = links,
        };
    }
};
