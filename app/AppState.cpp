/*
 * Builds the tools from the ports in a fixed sequence, wires them together and routes hot-key
 * presses and action names to them. Both go through the same handler table, except that
 * runAction() starts Smart Notes itself so the caller can hear the result. tools(),
 * activeToolCount() and tool() walk the list that allTools() builds. Before the process ends,
 * prepareToQuit() ends the mixer's stages and then flushes the settings.
 */
#include "app/AppState.h"

#include "app/HotKeyActions.h"
#include "app/LaunchAtLogin.h"
#include "app/UpdateManager.h"
#include "core/FileLog.h"
#include "core/UserDefaults.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/hotkeys/SessionHotKeyGrabber.h"
#include "platform/login/LoginItems.h"
#include "tools/capture/CalculatorTool.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/capture/MeasureTool.h"
#include "tools/input-audio/AudioMixerTool.h"
#include "tools/input-audio/CleanModeTool.h"
#include "tools/input-audio/MicMuteTool.h"
#include "tools/media/CompressTool.h"
#include "tools/media/ConvertTool.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "tools/sessions/MeetingsTool.h"
#include "tools/sessions/PresentationTool.h"
#include "tools/smart-notes/MeetingBackend.h"
#include "tools/smart-notes/SmartNotesTool.h"
#include "tools/system/BatteryTool.h"
#include "tools/system/DevicesTool.h"
#include "tools/system/HideDesktopTool.h"
#include "tools/windows/NotchTool.h"
#include "tools/windows/ShortcutsTool.h"
#include "tools/windows/WindowSnapTool.h"

#include <QPointer>

namespace {

// Asked for before a recording where the system wants a reason for speech recognition.
const QString kSpeechUsageDescription =
    QStringLiteral("Quinble transcribes the meetings you record, on this computer.");

} // namespace

// The order of these steps is observable (hot-key identifiers, log lines) and must not change.
AppState::AppState(const AppPorts& ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports) {
    m_keepAwake = std::make_unique<KeepAwakeTool>(ports);
    m_cleanMode =
        std::make_unique<CleanModeTool>(ports.accessibility, ports.keyboardGrab, ports.clock, ports.defaults);
    m_micMute =
        std::make_unique<MicMuteTool>(ports.audioDevices, ports.sounds, ports.defaults, ports.hotKeys);
    m_audioMixer = std::make_unique<AudioMixerTool>(ports.audioDevices, ports.audioStreams, ports.defaults);
    m_hideDesktop =
        std::make_unique<HideDesktopTool>(ports.desktopIcons, nullptr, ports.firstModuleReadDelay);
    m_presentation = std::make_unique<PresentationTool>(ports.defaults, ports.userShortcuts);
    m_battery = std::make_unique<BatteryTool>(ports);
    m_captureText = std::make_unique<CaptureTextTool>(ports);
    m_devices = std::make_unique<DevicesTool>(ports);
    m_meetings = std::make_unique<MeetingsTool>(ports);
    // Built before Smart Notes although the class declares it after: the Services below
    // dereference the backend and call whisper() and mlx() on it at once, so swapping the two
    // steps would dereference a null pointer.
    m_meetingBackend = std::make_unique<MeetingBackend>(ports);
    m_smartNotes = std::make_unique<SmartNotesTool>(SmartNotesTool::Services{
        ports.defaults, ports.clock, ports.links, *m_meetingBackend, m_meetingBackend->whisper(),
        m_meetingBackend->mlx(), kSpeechUsageDescription});
    m_calculator = std::make_unique<CalculatorTool>(ports.defaults, ports.ratesDownloader);
    m_convert = std::make_unique<ConvertTool>(ports.filePicker, ports.mediaEngine);
    m_compress = std::make_unique<CompressTool>(ports.defaults, ports.filePicker, ports.mediaEngine);
    m_windowSnap = std::make_unique<WindowSnapTool>(ports.hotKeys, ports.defaults, ports.accessibility,
                                                    ports.windowFrames);
    m_shortcuts = std::make_unique<ShortcutsTool>(ports.hotKeys, ports.defaults,
                                                  isWaylandSession(QProcessEnvironment::systemEnvironment()));
    m_measure = std::make_unique<MeasureTool>(ports.defaults, ports.screenAccess, ports.screenGrabber,
                                              ports.desktopCapture);
    // Receives the app model while it is still being built. The other seventeen tools exist by
    // now, but m_updates is still null, so this tool's constructor must not call updates().
    m_notch = std::make_unique<NotchTool>(ports, this);
    m_updates = std::make_unique<UpdateManager>(ports.updater);
    m_route = Route::dashboard();
    bootstrapLogging();
    // Written to the field directly, so startup takes over the system's setting without emitting a
    // signal or writing it back.
    m_launchAtLogin = ports.loginItems.isEnabled();
    // Hands over plain pointers to three tools built above. The class declares them before
    // m_presentation, so they are destroyed after it and the pointers hold for its whole life.
    m_presentation->attach(m_keepAwake.get(), m_hideDesktop.get(), m_micMute.get());
    installShortcutHandlers();
    m_shortcuts->registerAll();
    m_keepAwake->restoreOnLaunch();
}

// Defined here, where the tool types are complete: the header only declares them, and a unique_ptr
// cannot delete an incomplete type.
AppState::~AppState() = default;

void AppState::installShortcutHandlers() {
    // The handlers hold the app model weakly and read each tool's state at the moment of the press.
    QPointer<AppState> app(this);
    // The keys must equal the ids in ShortcutAction: HotKeyActions::exists() accepts those ids and
    // runAction() looks them up here, so an id without an entry would be accepted and then run
    // nothing.
    m_shortcuts->handlers = {
        {"mute",
         [app] {
             if (app)
                 app->micMute().setMuted(!app->micMute().isMuted());
         }},
        {"capture",
         [app] {
             if (app)
                 app->captureText().capture();
         }},
        {"notes",
         [app] {
             if (!app)
                 return;
             // runAction() gets here only to stop, since it starts a recording itself with the
             // caller's answer. The start below serves the key press, which has no caller waiting.
             if (app->smartNotes().isCapturing())
                 app->smartNotes().stop();
             else
                 app->smartNotes().start();
         }},
        {"keepAwake",
         [app] {
             if (app)
                 app->keepAwake().setActive(!app->keepAwake().isActive());
         }},
        {"presentation",
         [app] {
             if (!app)
                 return;
             if (app->presentation().isActive())
                 app->presentation().stop();
             else
                 app->presentation().start();
         }},
        {"hideDesktop",
         [app] {
             if (app)
                 app->hideDesktop().setHidden(!app->hideDesktop().isHidden());
         }},
    };
}

void AppState::setRoute(const Route& route) {
    if (route == m_route)
        return;
    m_route = route;
    // Emitted after the field is set, so a slot that calls route() sees the new page.
    emit routeChanged();
}

void AppState::setLaunchAtLogin(bool enabled) {
    // Compared before the field is overwritten. The signal follows real changes only, but the free
    // function runs on each call, even with an equal value. Its leading :: is needed because the
    // method of the same name would hide it.
    const bool changed = enabled != m_launchAtLogin;
    m_launchAtLogin = enabled;
    if (changed)
        emit launchAtLoginChanged();
    ::setLaunchAtLogin(m_ports.loginItems, enabled);
}

QList<QuinbleTool*> AppState::allTools() const {
    // The pointers stay owned by this class. A tool left out here would also be missing from its
    // section, the active count and tool().
    return {m_keepAwake.get(),   m_presentation.get(), m_meetings.get(),   m_smartNotes.get(),
            m_captureText.get(), m_calculator.get(),   m_convert.get(),    m_compress.get(),
            m_cleanMode.get(),   m_micMute.get(),      m_audioMixer.get(), m_windowSnap.get(),
            m_shortcuts.get(),   m_measure.get(),      m_notch.get(),      m_hideDesktop.get(),
            m_battery.get(),     m_devices.get()};
}

QList<QuinbleTool*> AppState::tools(ToolSection section) const {
    QList<QuinbleTool*> result;
    for (QuinbleTool* tool : allTools()) {
        if (tool->section() == section)
            result.append(tool);
    }
    return result;
}

int AppState::activeToolCount() const {
    int count = 0;
    for (const QuinbleTool* tool : allTools())
        count += tool->isActive() ? 1 : 0;
    return count;
}

void AppState::prepareToQuit() {
    m_audioMixer->endStages();
    // Last: what the tools just wrote must reach the disk before the process may be ended.
    m_ports.defaults.flush();
}

bool AppState::runAction(const QString& name, const ActionAnswer& answer) {
    // A start of Smart Notes answers once it records, or with why it cannot.
    if (name == QLatin1String("notes") && !m_smartNotes->isCapturing()) {
        m_smartNotes->start(answer);
        return true;
    }
    // Every other action answers before it runs, however long that takes.
    if (answer)
        answer(std::nullopt);
    if (const auto handler = m_shortcuts->handlers.constFind(name);
        handler != m_shortcuts->handlers.constEnd()) {
        (*handler)();
        return true;
    }
    if (const std::optional<WindowManager::Zone> zone = HotKeyActions::snapZone(name)) {
        m_windowSnap->snap(*zone);
        return true;
    }
    return false;
}

// Reads the tools' present state, so the answer can change between calls. A name without a check
// here, such as "notes", gives none; a start of Smart Notes reports its refusal through the answer
// passed to runAction().
std::optional<QString> AppState::actionRefusal(const QString& name) const {
    if (HotKeyActions::snapZone(name) && !m_windowSnap->trust().isTrusted())
        return WindowSnapTool::untrustedReason;
    if (name == QLatin1String("capture") && !m_captureText->canCaptureNow())
        return CaptureTextTool::unavailableReason;
    if (name == QLatin1String("hideDesktop") && !m_hideDesktop->desktopDrawsIcons())
        return HideDesktopTool::noIconsReason;
    return std::nullopt;
}

// Relies on allTools() holding a tool for every ToolID. A kind added without its tool would reach
// Q_UNREACHABLE(), which is undefined behaviour and not an error result.
QuinbleTool& AppState::tool(ToolID kind) const {
    for (QuinbleTool* tool : allTools()) {
        if (tool->kind() == kind)
            return *tool;
    }
    Q_UNREACHABLE();
}
