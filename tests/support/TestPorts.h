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
#include "support/FakeCodeReader.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/FakeKeyboardGrab.h"
#include "support/FakeLinkOpener.h"
#include "support/FakeLoginItems.h"
#include "support/FakePowerAssertions.h"
#include "support/FakeProcessList.h"
#include "support/FakeRatesDownloader.h"
#include "support/FakeRelauncher.h"
#include "support/FakeScreenAccess.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeSessionClock.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSystemBattery.h"
#include "support/FakeTextRecognizer.h"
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
    FakeScreenAccess screenAccess;
    FakeScreenGrabber screenGrabber;
    FakeTextRecognizer textRecognizer;
    FakeCodeReader codeReader;
    FakeRelauncher relauncher;
    FakeLinkOpener links;

    AppPorts ports() { return assemble(hotKeys, batteryHelper, screenAccess, screenGrabber, textRecognizer); }
    // The fakes around a real hot-key centre (X11 tests).
    AppPorts portsWith(HotKeyCenter& realHotKeys) {
        return assemble(realHotKeys, batteryHelper, screenAccess, screenGrabber, textRecognizer);
    }
    // The fakes around a real helper client on a private bus.
    AppPorts portsWith(BatteryHelper& realHelper) {
        return assemble(hotKeys, realHelper, screenAccess, screenGrabber, textRecognizer);
    }
    // The fakes around a real screen and recogniser (X11 tests).
    AppPorts portsWithScreen(ScreenAccess& access, ScreenGrabber& grabber, TextRecognizer& recognizer) {
        return assemble(hotKeys, batteryHelper, access, grabber, recognizer);
    }
    // The fakes around a real sound server, with settings of the caller's.
    AppPorts portsWithAudio(UserDefaults& settings, AudioDevices& devices, AudioStreams& streams) {
        AppPorts p = assemble(hotKeys, batteryHelper, screenAccess, screenGrabber, textRecognizer);
        return AppPorts{
            .defaults = settings,
            .hotKeys = p.hotKeys,
            .loginItems = p.loginItems,
            .batteryHelper = p.batteryHelper,
            .ratesDownloader = p.ratesDownloader,
            .updater = p.updater,
            .userShortcuts = p.userShortcuts,
            .powerAssertions = p.powerAssertions,
            .acPower = p.acPower,
            .applications = p.applications,
            .processes = p.processes,
            .applicationPicker = p.applicationPicker,
            .clock = p.clock,
            .audioDevices = devices,
            .audioStreams = streams,
            .sounds = p.sounds,
            .systemBattery = p.systemBattery,
            .accessibility = p.accessibility,
            .keyboardGrab = p.keyboardGrab,
            .windowFrames = p.windowFrames,
            .screenAccess = p.screenAccess,
            .screenGrabber = p.screenGrabber,
            .textRecognizer = p.textRecognizer,
            .codeReader = p.codeReader,
            .relauncher = p.relauncher,
            .links = p.links,
        };
    }
    AppPorts assemble(HotKeyCenter& keys, BatteryHelper& helper, ScreenAccess& access, ScreenGrabber& grabber,
                      TextRecognizer& recognizer) {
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
            .screenAccess = access,
            .screenGrabber = grabber,
            .textRecognizer = recognizer,
            .codeReader = codeReader,
            .relauncher = relauncher,
            .links = links,
        };
    }
};
