#include "app/LinuxPorts.h"

#include "app/HotKeyCenter.h"
#include "app/UserDefaults.h"
#include "platform/audio/CanberraSoundPlayer.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/audio/PulseAudioStreams.h"
#include "platform/battery-helper/DBusBatteryHelper.h"
#include "platform/hotkeys/RefusingHotKeyGrabber.h"
#include "platform/login/InMemoryLoginItems.h"
#include "platform/rates/QtNetworkRatesDownloader.h"
#include "platform/updates/PackageKitUpdater.h"
#include "platform/updates/UpdateOutcomeDialog.h"

LinuxPorts::LinuxPorts()
    : m_defaults(UserDefaults::atPath(UserDefaults::standardPath()))
    , m_grabber(std::make_unique<RefusingHotKeyGrabber>())
    , m_hotKeys(std::make_unique<HotKeyCenter>(*m_grabber))
    , m_loginItems(std::make_unique<InMemoryLoginItems>())
    , m_batteryHelper(std::make_unique<DBusBatteryHelper>(QDBusConnection::systemBus()))
    , m_ratesDownloader(std::make_unique<QtNetworkRatesDownloader>())
    , m_updater(std::make_unique<PackageKitUpdater>(QDBusConnection::systemBus(), *m_defaults,
                                                    &showUpdateOutcomeDialog))
    , m_pulseAudio(std::make_unique<PulseAudioConnection>())
    , m_audioDevices(std::make_unique<PulseAudioDevices>(*m_pulseAudio))
    , m_audioStreams(std::make_unique<PulseAudioStreams>(*m_pulseAudio))
    , m_sounds(std::make_unique<CanberraSoundPlayer>()) {}

LinuxPorts::~LinuxPorts() = default;

AppPorts LinuxPorts::ports() const {
    return AppPorts{*m_defaults, *m_hotKeys,      *m_loginItems,   *m_batteryHelper, *m_ratesDownloader,
                    *m_updater,  *m_audioDevices, *m_audioStreams, *m_sounds};
}
