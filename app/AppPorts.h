#pragma once

#include <chrono>

class AudioCapture;
class AudioDevices;
class ChatRuntime;
class LexicalTagger;
class FilePicker;
class MicrophoneAccess;
class ModelHub;
class SpeechModelEngine;
class SystemLanguageModel;
class TokenizerFiles;
class CodeReader;
class AudioStreams;
class BatteryHelper;
class CalendarStore;
class AcPower;
class AccessibilityTrust;
class ApplicationDirectory;
class ApplicationPicker;
class DesktopIcons;
struct DeviceSources;
class HotKeyCenter;
class KeyboardGrab;
class LinkOpener;
class LoginItems;
class NowPlayingSource;
class PowerAssertions;
class ProcessList;
class SessionClock;
class RatesDownloader;
class ResumeNotifier;
class Relauncher;
class ScreenAccess;
class ScreenGrabber;
class DesktopCapture;
class WindowActivation;
class SoundPlayer;
class SystemBattery;
class TextRecognizer;
class Updater;
class UserDefaults;
class UserShortcuts;
class WindowFrames;
class FileReveal;
class SpeechRecognition;
class MediaEngine;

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
    ResumeNotifier& resume;
    DesktopIcons& desktopIcons;
    DeviceSources& deviceSources;
    ScreenAccess& screenAccess;
    ScreenGrabber& screenGrabber;
    DesktopCapture& desktopCapture;
    WindowActivation& windowActivation;
    TextRecognizer& textRecognizer;
    CodeReader& codeReader;
    Relauncher& relauncher;
    LinkOpener& links;
    CalendarStore& calendar;
    NowPlayingSource& nowPlaying;
    AudioCapture& audioCapture;
    MicrophoneAccess& microphoneAccess;
    SpeechModelEngine& speechModels;
    ModelHub& modelHub;
    TokenizerFiles& tokenizerFiles;
    ChatRuntime& chatRuntime;
    SystemLanguageModel& systemLanguageModel;
    LexicalTagger& lexicalTagger;
    FileReveal& fileReveal;
    SpeechRecognition& speechRecognition;
    MediaEngine& mediaEngine;
    FilePicker& filePicker;
    // How long after the event loop starts the tools first read a port that loads a module (the
    // calendars, the GSettings desktop switch): the application waits until its first dashboard has
    // been painted; tests read at once.
    std::chrono::milliseconds firstModuleReadDelay{0};
};
