#pragma once

#include "app/AppPorts.h"
#include "app/HotKeyCenter.h"
#include "app/UserDefaults.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioStreams.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/FakeLoginItems.h"
#include "support/FakeSoundPlayer.h"

#include <memory>

// Fakes for every port of the app model, owned together.
struct TestPorts {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeHotKeyGrabber grabber;
    HotKeyCenter hotKeys{grabber};
    FakeLoginItems loginItems;
    FakeAudioDevices audioDevices;
    FakeAudioStreams audioStreams;
    FakeSoundPlayer sounds;

    AppPorts ports() { return AppPorts{*defaults, hotKeys, loginItems, audioDevices, audioStreams, sounds}; }
};
