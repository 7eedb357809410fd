/*
 * Declares the owner of the Linux adapters and the one method that lends them out. The order of
 * the fields is part of the design: it sets the order of construction, and its reverse is the
 * order of destruction. A field that another one is built from has to stay above it. Most fields
 * are held by a platform-neutral type, so the concrete classes are named only where the
 * constructor creates them.
 */
#pragma once

#include "app/AppPorts.h"

#include <memory>

// Forward declarations are enough for unique_ptr members as long as the constructor and destructor
// are defined where the types are complete. The remaining field types come in through AppPorts.h.
class BleBatteryProbe;
class BluetoothBatteries;
class DBusBatteryHelper;
class WindowActivation;
class IcsFolderCalendarStore;
class LogitechBatteries;
class MobileDeviceBatteries;
class MobileDeviceService;
class NowPlayingSource;
class HotKeyGrabber;
class PackageKitUpdater;
class PowerSourceAccessories;
class PulseAudioConnection;
class RegistryBatteries;
class SystemSessionClock;

// The composition root's Linux adapters, created once and kept for the life of the process.
class LinuxPorts {
public:
    LinuxPorts();
    // Declaring a destructor suppresses the implicit moves, and the unique_ptr members rule out
    // copies, so this object stays where it was built.
    ~LinuxPorts();

    AppPorts ports() const;

private:
    // Stays first: the updater, the desktop icons and the model hub are built on it, so it must be
    // destroyed after them.
    std::unique_ptr<UserDefaults> m_defaults;
    // Stays above m_hotKeys, which is built from it.
    std::unique_ptr<HotKeyGrabber> m_grabber;
    std::unique_ptr<HotKeyCenter> m_hotKeys;
    std::unique_ptr<LoginItems> m_loginItems;
    std::unique_ptr<DBusBatteryHelper> m_batteryHelper;
    std::unique_ptr<RatesDownloader> m_ratesDownloader;
    std::unique_ptr<PackageKitUpdater> m_updater;
    std::unique_ptr<UserShortcuts> m_userShortcuts;
    std::unique_ptr<PowerAssertions> m_powerAssertions;
    std::unique_ptr<AcPower> m_acPower;
    std::unique_ptr<ApplicationDirectory> m_applications;
    std::unique_ptr<ProcessList> m_processes;
    std::unique_ptr<ApplicationPicker> m_applicationPicker;
    std::unique_ptr<SystemSessionClock> m_clock;
    // One connection shared by m_audioDevices, m_audioStreams and m_audioCapture, so it stays
    // above all three.
    std::unique_ptr<PulseAudioConnection> m_pulseAudio;
    std::unique_ptr<AudioDevices> m_audioDevices;
    std::unique_ptr<AudioStreams> m_audioStreams;
    std::unique_ptr<SoundPlayer> m_sounds;
    std::unique_ptr<SystemBattery> m_systemBattery;
    std::unique_ptr<AccessibilityTrust> m_accessibility;
    std::unique_ptr<KeyboardGrab> m_keyboardGrab;
    std::unique_ptr<WindowFrames> m_windowFrames;
    std::unique_ptr<ResumeNotifier> m_resume;
    std::unique_ptr<DesktopIcons> m_desktopIcons;
    // The battery sources from here to m_mobileDevices are gathered into m_deviceSources and must
    // stay above it.
    std::unique_ptr<BluetoothBatteries> m_bluetoothBatteries;
    std::unique_ptr<PowerSourceAccessories> m_powerSourceAccessories;
    std::unique_ptr<RegistryBatteries> m_registryBatteries;
    std::unique_ptr<BleBatteryProbe> m_bleProbe;
    std::unique_ptr<LogitechBatteries> m_logitechBatteries;
    // Stays above m_mobileDevices, which is built from it.
    std::unique_ptr<MobileDeviceService> m_mobileDeviceService;
    std::unique_ptr<MobileDeviceBatteries> m_mobileDevices;
    std::unique_ptr<DeviceSources> m_deviceSources;
    std::unique_ptr<ScreenAccess> m_screenAccess;
    std::unique_ptr<ScreenGrabber> m_screenGrabber;
    std::unique_ptr<DesktopCapture> m_desktopCapture;
    std::unique_ptr<WindowActivation> m_windowActivation;
    std::unique_ptr<TextRecognizer> m_textRecognizer;
    std::unique_ptr<CodeReader> m_codeReader;
    std::unique_ptr<Relauncher> m_relauncher;
    // Stays above m_calendar and m_fileReveal, which both take it.
    std::unique_ptr<LinkOpener> m_links;
    std::unique_ptr<IcsFolderCalendarStore> m_calendar;
    std::unique_ptr<NowPlayingSource> m_nowPlaying;
    std::unique_ptr<AudioCapture> m_audioCapture;
    std::unique_ptr<MicrophoneAccess> m_microphoneAccess;
    std::unique_ptr<ModelHub> m_modelHub; // before the speech engine, which fetches through it
    std::unique_ptr<SpeechModelEngine> m_speechModels;
    std::unique_ptr<TokenizerFiles> m_tokenizerFiles;
    std::unique_ptr<ChatRuntime> m_chatRuntime;
    std::unique_ptr<SystemLanguageModel> m_systemLanguageModel;
    std::unique_ptr<LexicalTagger> m_lexicalTagger;
    std::unique_ptr<FileReveal> m_fileReveal;
    std::unique_ptr<SpeechRecognition> m_speechRecognition;
    std::unique_ptr<MediaEngine> m_mediaEngine;
    std::unique_ptr<FilePicker> m_filePicker;
};
