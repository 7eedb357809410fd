#pragma once

#include "app/AppPorts.h"
#include "app/HotKeyCenter.h"
#include "app/UserDefaults.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioStreams.h"
#include "support/FakeBatteryHelper.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/FakeLoginItems.h"
#include "support/FakeRatesDownloader.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeUpdater.h"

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
    FakeAudioDevices audioDevices;
    FakeAudioStreams audioStreams;
    FakeSoundPlayer sounds;

    AppPorts ports() {
        return AppPorts{*defaults, hotKeys,      loginItems,   batteryHelper, ratesDownloader,
                        updater,   audioDevices, audioStreams, sounds};
    }
};
