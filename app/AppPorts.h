#pragma once

class AudioDevices;
class CodeReader;
class AudioStreams;
class BatteryHelper;
class AcPower;
class AccessibilityTrust;
class ApplicationDirectory;
class ApplicationPicker;
class HotKeyCenter;
class KeyboardGrab;
class LinkOpener;
class LoginItems;
class PowerAssertions;
class ProcessList;
class SessionClock;
class RatesDownloader;
class Relauncher;
class ScreenAccess;
class ScreenGrabber;
class SoundPlayer;
class SystemBattery;
class TextRecognizer;
class Updater;
class UserDefaults;
class UserShortcuts;
class WindowFrames;

// The system services the app model hands to its tools. The entry fills it with Linux adapters,
// tests with fakes; everything here outlives the app model.
struct AppPorts {
    UserDefaults& defaults;
    HotKeyCenter& hotKeys;
    LoginItems& loginItems;
    BatteryHelper& batteryHelper;
    RatesDownloader& ratesDownloader;
    Updater& updater;
    UserShortcuts& userShortcuts;
    PowerAssertions& powerAssertions;
    AcPower& acPower;
    ApplicationDirectory& applications;
    ProcessList& processes;
    ApplicationPicker& applicationPicker;
    SessionClock& clock;
    AudioDevices& audioDevices;
    AudioStreams& audioStreams;
    SoundPlayer& sounds;
    SystemBattery& systemBattery;
    AccessibilityTrust& accessibility;
    KeyboardGrab& keyboardGrab;
    WindowFrames& windowFrames;
    ScreenAccess& screenAccess;
    ScreenGrabber& screenGrabber;
    TextRecognizer& textRecognizer;
    CodeReader& codeReader;
    Relauncher& relauncher;
    LinkOpener& links;
};
