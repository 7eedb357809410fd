#pragma once

#include "app/AppPorts.h"
#include "app/Route.h"
#include "app/ToolSection.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QuinbleTool;
class KeepAwakeTool;
class CleanModeTool;
class MicMuteTool;
class AudioMixerTool;
class HideDesktopTool;
class PresentationTool;
class BatteryTool;
class CaptureTextTool;
class DevicesTool;
class MeetingsTool;
class MeetingBackend;
class SmartNotesTool;
class CalculatorTool;
class ConvertTool;
class CompressTool;
class WindowSnapTool;
class ShortcutsTool;
class MeasureTool;
class NotchTool;
class UpdateManager;

// The app model: owns the eighteen tools and the update manager for the life of the process, the
// page shown in the panel and the launch-at-login switch.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(const AppPorts& ports, QObject* parent = nullptr);
    ~AppState() override;

    KeepAwakeTool& keepAwake() const { return *m_keepAwake; }
    CleanModeTool& cleanMode() const { return *m_cleanMode; }
    MicMuteTool& micMute() const { return *m_micMute; }
    AudioMixerTool& audioMixer() const { return *m_audioMixer; }
    HideDesktopTool& hideDesktop() const { return *m_hideDesktop; }
    PresentationTool& presentation() const { return *m_presentation; }
    BatteryTool& battery() const { return *m_battery; }
    CaptureTextTool& captureText() const { return *m_captureText; }
    DevicesTool& devices() const { return *m_devices; }
    MeetingsTool& meetings() const { return *m_meetings; }
    SmartNotesTool& smartNotes() const { return *m_smartNotes; }
    CalculatorTool& calculator() const { return *m_calculator; }
    ConvertTool& convert() const { return *m_convert; }
    CompressTool& compress() const { return *m_compress; }
    WindowSnapTool& windowSnap() const { return *m_windowSnap; }
    ShortcutsTool& shortcuts() const { return *m_shortcuts; }
    MeasureTool& measure() const { return *m_measure; }
    NotchTool& notch() const { return *m_notch; }
    UpdateManager& updates() const { return *m_updates; }
    const AppPorts& ports() const { return m_ports; }

    Route route() const { return m_route; }
    void setRoute(const Route& route);

    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool enabled);

    // Dashboard order, built anew on each call.
    QList<QuinbleTool*> allTools() const;
    QList<QuinbleTool*> tools(ToolSection section) const;
    int activeToolCount() const;

    // The tool of the given kind.
    QuinbleTool& tool(ToolID kind) const;

    // How an action asked for by a command went: none, or why it could not run.
    using ActionAnswer = std::function<void(std::optional<QString> refusal)>;
    // Runs the hot-key action of that name (HotKeyActions) as its key would; false for an unknown name.
    // `answer` hears once how it went.
    bool runAction(const QString& name, const ActionAnswer& answer = {});
    // Why the action of that name cannot run in this session; none when it can (or is unknown).
    std::optional<QString> actionRefusal(const QString& name) const;

    // Ends what the tools changed in the system that would outlive the process (the mixer's volume
    // stages) and writes pending settings to disk. Safe to call more than once.
    void prepareToQuit();

signals:
    void routeChanged();
    void launchAtLoginChanged();

private:
    void installShortcutHandlers();

    AppPorts m_ports;
    std::unique_ptr<KeepAwakeTool> m_keepAwake;
    std::unique_ptr<CleanModeTool> m_cleanMode;
    std::unique_ptr<MicMuteTool> m_micMute;
    std::unique_ptr<AudioMixerTool> m_audioMixer;
    std::unique_ptr<HideDesktopTool> m_hideDesktop;
    std::unique_ptr<PresentationTool> m_presentation;
    std::unique_ptr<BatteryTool> m_battery;
    std::unique_ptr<CaptureTextTool> m_captureText;
    std::unique_ptr<DevicesTool> m_devices;
    std::unique_ptr<MeetingsTool> m_meetings;
    std::unique_ptr<SmartNotesTool> m_smartNotes;
    // After the tool, so it goes first and its queued answers to the tool are finished or dropped.
    std::unique_ptr<MeetingBackend> m_meetingBackend;
    std::unique_ptr<CalculatorTool> m_calculator;
    std::unique_ptr<ConvertTool> m_convert;
    std::unique_ptr<CompressTool> m_compress;
    std::unique_ptr<WindowSnapTool> m_windowSnap;
    std::unique_ptr<ShortcutsTool> m_shortcuts;
    std::unique_ptr<MeasureTool> m_measure;
    std::unique_ptr<NotchTool> m_notch;
    std::unique_ptr<UpdateManager> m_updates;
    Route m_route = Route::dashboard();
    bool m_launchAtLogin = false;
};
