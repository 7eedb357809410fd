#pragma once

class AudioDevices;
class AudioStreams;
class BatteryHelper;
class HotKeyCenter;
class LoginItems;
class RatesDownloader;
class SoundPlayer;
class Updater;
class UserDefaults;

// The system services the app model hands to its tools. The entry fills it with Linux adapters,
// tests with fakes; everything here outlives the app model.
struct AppPorts {
    UserDefaults& defaults;
    HotKeyCenter& hotKeys;
    LoginItems& loginItems;
    BatteryHelper& batteryHelper;
    RatesDownloader& ratesDownloader;
    Updater& updater;
    AudioDevices& audioDevices;
    AudioStreams& audioStreams;
    SoundPlayer& sounds;
};
