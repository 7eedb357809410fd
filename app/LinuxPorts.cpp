/*
 * Builds the Linux adapters in one constructor and lends them to the application as one bundle
 * through ports(). Some adapters are built on others: the hot-key centre on the grabber, the audio
 * adapters on one PulseAudio connection, the calendar on the link opener. Those links are made
 * once, in the initialiser list, and the order of the members in the header decides whether each
 * one is valid. The unique_ptr members keep ownership, so this object has to outlive the users of
 * the bundle. Helpers that exist only to serve other adapters stay inside and are not handed out.
 */
#include "app/LinuxPorts.h"

#include "app/HotKeyCenter.h"
#include "core/UserDefaults.h"
#include "ml/hub/HubCache.h"
#include "platform/accessibility/X11AccessibilityTrust.h"
#include "platform/apps/ApplicationDirectory.h"
#include "platform/apps/FileDialogApplicationPicker.h"
#include "platform/apps/ProcProcessList.h"
#include "platform/audio/GrantedMicrophoneAccess.h"
#include "platform/audio/LoadedSoundPlayer.h"
#include "platform/audio/PulseAudioCapture.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/audio/PulseAudioStreams.h"
#include "platform/battery-helper/DBusBatteryHelper.h"
#include "platform/calendar/IcsFolderCalendarStore.h"
#include "platform/clock/SystemSessionClock.h"
#include "platform/desktop/DesktopIcons.h"
#include "platform/desktop/DesktopIconsForSession.h"
#include "platform/devices/BlueZBleBatteryProbe.h"
#include "platform/devices/BlueZBluetoothBatteries.h"
#include "platform/devices/DeviceSources.h"
#include "platform/devices/HidrawLogitechBatteries.h"
#include "platform/devices/LibimobiledeviceService.h"
#include "platform/devices/PairedMobileDevices.h"
#include "platform/devices/SysfsDeviceBatteries.h"
#include "platform/devices/UPowerAccessories.h"
#include "platform/files/FileDialogFilePicker.h"
#include "platform/hotkeys/SessionHotKeyGrabber.h"
#include "platform/keyboard/XcbKeyboardGrab.h"
#include "platform/links/XdgOpenLinkOpener.h"
#include "platform/login/XdgAutostartLoginItems.h"
#include "platform/media/LoadedMediaEngine.h"
#include "platform/models/HubClientModelHub.h"
#include "platform/models/LoadedChatRuntime.h"
#include "platform/models/LoadedSpeechModelEngine.h"
#include "platform/models/LoadedTokenizerFiles.h"
#include "platform/models/UnavailableSystemLanguageModel.h"
#include "platform/nowplaying/MprisNowPlayingSource.h"
#include "platform/power/LogindPowerAssertions.h"
#include "platform/power/LogindResumeNotifier.h"
#include "platform/power/SysfsSystemBattery.h"
#include "platform/power/UPowerAcPower.h"
#include "platform/rates/QtNetworkRatesDownloader.h"
#include "platform/recognition/LoadedCodeReader.h"
#include "platform/recognition/LoadedTextRecognizer.h"
#include "platform/relaunch/ProcessRelauncher.h"
#include "platform/reveal/FileManagerFileReveal.h"
#include "platform/screen/PortalDesktopCapture.h"
#include "platform/screen/QtScreenGrabber.h"
#include "platform/screen/X11ScreenAccess.h"
#include "platform/shortcuts/ScriptFolderShortcuts.h"
#include "platform/speech/LoadedSpeechRecognition.h"
#include "platform/text/WordNetLexicalTagger.h"
#include "platform/updates/PackageKitUpdater.h"
#include "platform/updates/UpdateOutcomeDialog.h"
#include "platform/windows/EwmhWindowFrames.h"
#include "platform/windows/WaylandWindowActivation.h"

#include <QGuiApplication>

#include <unistd.h>

// Members are initialised in the order of their declaration in the header, whatever the order
// written here. An adapter passed on as *m_something must therefore be declared above the one that
// takes it, or an unbuilt pointer is dereferenced. For example, m_defaults comes before the
// updater, the desktop icons and the model hub, which all take it. The QGuiApplication has to
// exist by now, because the platform name and the executable path are read from it. The
// environment is read here too, so the hot-key grabber and the desktop icons are chosen once, for
// the session as it is at construction.
LinuxPorts::LinuxPorts()
    : m_defaults(UserDefaults::atPath(UserDefaults::standardPath()))
    , m_grabber(makeSessionHotKeyGrabber(QProcessEnvironment::systemEnvironment(),
                                         QGuiApplication::platformName(), QDBusConnection::sessionBus()))
    , m_hotKeys(std::make_unique<HotKeyCenter>(*m_grabber))
    , m_loginItems(std::make_unique<XdgAutostartLoginItems>(XdgAutostartLoginItems::standardEntryPath(),
                                                            QCoreApplication::applicationFilePath()))
    , m_batteryHelper(std::make_unique<DBusBatteryHelper>(QDBusConnection::systemBus()))
    , m_ratesDownloader(std::make_unique<QtNetworkRatesDownloader>(QtNetworkRatesDownloader::kDefaultTimeout,
                                                                   QtNetworkRatesDownloader::kDefaultMaxBytes,
                                                                   std::chrono::seconds(2)))
    , m_updater(std::make_unique<PackageKitUpdater>(QDBusConnection::systemBus(), *m_defaults,
                                                    &showUpdateOutcomeDialog))
    , m_userShortcuts(
          std::make_unique<ScriptFolderShortcuts>(ScriptFolderShortcuts::standardFolder(), ::geteuid()))
    , m_powerAssertions(std::make_unique<LogindPowerAssertions>(QDBusConnection::systemBus(),
                                                                QDBusConnection::sessionBus()))
    , m_acPower(std::make_unique<UPowerAcPower>(QDBusConnection::systemBus()))
    , m_applications(std::make_unique<ApplicationDirectory>(ApplicationDirectory::standard()))
    , m_processes(std::make_unique<ProcProcessList>())
    , m_applicationPicker(std::make_unique<FileDialogApplicationPicker>())
    , m_clock(std::make_unique<SystemSessionClock>())
    , m_pulseAudio(std::make_unique<PulseAudioConnection>())
    , m_audioDevices(std::make_unique<PulseAudioDevices>(*m_pulseAudio))
    , m_audioStreams(std::make_unique<PulseAudioStreams>(*m_pulseAudio))
    , m_sounds(std::make_unique<LoadedSoundPlayer>())
    , m_systemBattery(std::make_unique<SysfsSystemBattery>())
    , m_accessibility(std::make_unique<X11AccessibilityTrust>())
    , m_keyboardGrab(std::make_unique<XcbKeyboardGrab>())
    , m_windowFrames(std::make_unique<EwmhWindowFrames>())
    , m_resume(std::make_unique<LogindResumeNotifier>(QDBusConnection::systemBus()))
    , m_desktopIcons(desktopIconsForSession(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                            QDBusConnection::sessionBus(), *m_defaults))
    , m_bluetoothBatteries(std::make_unique<BlueZBluetoothBatteries>(QDBusConnection::systemBus()))
    , m_powerSourceAccessories(std::make_unique<UPowerAccessories>(QDBusConnection::systemBus()))
    , m_registryBatteries(std::make_unique<SysfsDeviceBatteries>())
    , m_bleProbe(std::make_unique<BlueZBleBatteryProbe>(QDBusConnection::systemBus()))
    , m_logitechBatteries(std::make_unique<HidrawLogitechBatteries>())
    , m_mobileDeviceService(std::make_unique<LibimobiledeviceService>())
    , m_mobileDevices(std::make_unique<PairedMobileDevices>(*m_mobileDeviceService))
    , m_deviceSources(std::make_unique<DeviceSources>(
          DeviceSources{*m_bluetoothBatteries, *m_powerSourceAccessories, *m_registryBatteries, *m_bleProbe,
                        *m_logitechBatteries, *m_mobileDevices}))
    , m_screenAccess(std::make_unique<X11ScreenAccess>())
    , m_screenGrabber(std::make_unique<QtScreenGrabber>())
    , m_desktopCapture(std::make_unique<PortalDesktopCapture>(QDBusConnection::sessionBus()))
    , m_windowActivation(std::make_unique<WaylandWindowActivation>())
    , m_textRecognizer(std::make_unique<LoadedTextRecognizer>())
    , m_codeReader(std::make_unique<LoadedCodeReader>())
    , m_relauncher(std::make_unique<ProcessRelauncher>())
    , m_links(std::make_unique<XdgOpenLinkOpener>())
    , m_calendar(std::make_unique<IcsFolderCalendarStore>(
          IcsFolderCalendarStore::standardDataHome(), *m_links,
          engineModulePath(QStringLiteral("quinble-calendar")), IcsFolderCalendarStore::kMaxFiles,
          IcsFolderCalendarStore::standardReadFirstFile()))
    , m_nowPlaying(std::make_unique<MprisNowPlayingSource>(QDBusConnection::sessionBus()))
    , m_audioCapture(std::make_unique<PulseAudioCapture>(*m_pulseAudio))
    , m_microphoneAccess(std::make_unique<GrantedMicrophoneAccess>())
    , m_modelHub(std::make_unique<HubClientModelHub>(*m_defaults, HubCache::defaultRoot()))
    , m_speechModels(std::make_unique<LoadedSpeechModelEngine>(*m_modelHub))
    , m_tokenizerFiles(std::make_unique<LoadedTokenizerFiles>())
    , m_chatRuntime(std::make_unique<LoadedChatRuntime>())
    , m_systemLanguageModel(std::make_unique<UnavailableSystemLanguageModel>())
    , m_lexicalTagger(std::make_unique<WordNetLexicalTagger>())
    , m_fileReveal(std::make_unique<FileManagerFileReveal>(QDBusConnection::sessionBus(), *m_links))
    , m_speechRecognition(std::make_unique<LoadedSpeechRecognition>())
    , m_mediaEngine(std::make_unique<LoadedMediaEngine>())
    , m_filePicker(std::make_unique<FileDialogFilePicker>()) {}

// Defaulted here and not in the header, because deleting through a unique_ptr needs the complete
// type and the header only forward-declares many of them. Members are destroyed in reverse order
// of declaration, so a user goes before what it was built on: m_hotKeys before m_grabber,
// m_audioCapture, m_audioStreams and m_audioDevices before m_pulseAudio, m_fileReveal and
// m_calendar before m_links, and m_defaults last of all. Moving a member in the header changes
// this order as well as the order of construction.
LinuxPorts::~LinuxPorts() = default;

// Creates nothing, so repeated calls hand out the same adapters. The method can be const because a
// const unique_ptr still gives access to a non-const object. Designated initialisers must follow
// the order of the fields in AppPorts, which is not the order of construction: speechModels stands
// before modelHub here, though the hub is built first. The grabber, the PulseAudio connection and
// the mobile device service are left out, and the six battery sources go out only as
// deviceSources. The two-second delay is also written in the constructor, as the last argument of
// the rates downloader, so a change to one needs the other.
AppPorts LinuxPorts::ports() const {
    // One field a line: each new port adds one line.
    return AppPorts{
        .defaults = *m_defaults,
        .hotKeys = *m_hotKeys,
        .loginItems = *m_loginItems,
        .batteryHelper = *m_batteryHelper,
        .ratesDownloader = *m_ratesDownloader,
        .updater = *m_updater,
        .userShortcuts = *m_userShortcuts,
        .powerAssertions = *m_powerAssertions,
        .acPower = *m_acPower,
        .applications = *m_applications,
        .processes = *m_processes,
        .applicationPicker = *m_applicationPicker,
        .clock = *m_clock,
        .audioDevices = *m_audioDevices,
        .audioStreams = *m_audioStreams,
        .sounds = *m_sounds,
        .systemBattery = *m_systemBattery,
        .accessibility = *m_accessibility,
        .keyboardGrab = *m_keyboardGrab,
        .windowFrames = *m_windowFrames,
        .resume = *m_resume,
        .desktopIcons = *m_desktopIcons,
        .deviceSources = *m_deviceSources,
        .screenAccess = *m_screenAccess,
        .screenGrabber = *m_screenGrabber,
        .desktopCapture = *m_desktopCapture,
        .windowActivation = *m_windowActivation,
        .textRecognizer = *m_textRecognizer,
        .codeReader = *m_codeReader,
        .relauncher = *m_relauncher,
        .links = *m_links,
        .calendar = *m_calendar,
        .nowPlaying = *m_nowPlaying,
        .audioCapture = *m_audioCapture,
        .microphoneAccess = *m_microphoneAccess,
        .speechModels = *m_speechModels,
        .modelHub = *m_modelHub,
        .tokenizerFiles = *m_tokenizerFiles,
        .chatRuntime = *m_chatRuntime,
        .systemLanguageModel = *m_systemLanguageModel,
        .lexicalTagger = *m_lexicalTagger,
        .fileReveal = *m_fileReveal,
        .speechRecognition = *m_speechRecognition,
        .mediaEngine = *m_mediaEngine,
        .filePicker = *m_filePicker,
        .firstModuleReadDelay = std::chrono::seconds(2), // as the currency rates wait
    };
}
