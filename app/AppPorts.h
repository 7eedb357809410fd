#pragma once

class AudioDevices;
class AudioStreams;
class HotKeyCenter;
class LoginItems;
class SoundPlayer;
class UserDefaults;

// The system services the app model hands to its tools. The entry fills it with Linux adapters,
// tests with fakes; everything here outlives the app model.
struct AppPorts {
    UserDefaults& defaults;
    HotKeyCenter& hotKeys;
    LoginItems& loginItems;
    AudioDevices& audioDevices;
    AudioStreams& audioStreams;
    SoundPlayer& sounds;
};
