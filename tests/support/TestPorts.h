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

    AppPorts ports() { return assemble(hotKeys, batteryHelper); }
    // The fakes around a real hot-key centre (X11 tests).
    AppPorts portsWith(HotKeyCenter& realHotKeys) { return assemble(realHotKeys, batteryHelper); }
    // The fakes around a real helper client on a private bus.
    AppPorts portsWith(BatteryHelper& realHelper) { return assemble(hotKeys, realHelper); }
    // The fakes around a real screen and recogniser (X11 tests).
    AppPorts portsWithScreen(ScreenAccess& access, ScreenGrabber& grabber, TextRecognizer& recognizer) {
        AppPorts p = ports();
        return AppPorts{p.defaults,      p.hotKeys,         p.loginItems,
                        p.batteryHelper, p.ratesDownloader, p.updater,
                        p.userShortcuts, p.powerAssertions, p.acPower,
                        p.applications,  p.processes,       p.applicationPicker,
                        p.clock,         p.audioDevices,    p.audioStreams,
                        p.sounds,        p.systemBattery,   p.accessibility,
                        p.keyboardGrab,  p.windowFrames,    access,
                        grabber,         recognizer,        codeReader,
                        relauncher};
    }
    // The fakes around a real sound server, with settings of the caller's.
    AppPorts portsWithAudio(UserDefaults& settings, AudioDevices& devices, AudioStreams& streams) {
        AppPorts p = ports();
        return AppPorts{
            settings,       p.hotKeys,           p.loginItems,      p.batteryHelper, p.ratesDownloader,
            p.updater,      p.userShortcuts,     p.powerAssertions, p.acPower,       p.applications,
            p.processes,    p.applicationPicker, p.clock,           devices,         streams,
            p.sounds,       p.systemBattery,     p.accessibility,   p.keyboardGrab,  p.windowFrames,
            p.screenAccess, p.screenGrabber,     p.textRecognizer,  p.codeReader,    p.relauncher};
    }
    AppPorts assemble(HotKeyCenter& keys, BatteryHelper& helper) {
        return AppPorts{*defaults,       keys,          loginItems,     helper,
                        ratesDownloader, updater,       userShortcuts,  powerAssertions,
                        acPower,         applications,  processes,      applicationPicker,
                        clock,           audioDevices,  audioStreams,   sounds,
                        systemBattery,   accessibility, keyboardGrab,   windowFrames,
                        screenAccess,    screenGrabber, textRecognizer, codeReader,
                        relauncher};
    }
};
