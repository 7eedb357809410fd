#pragma once

#include "app/AppPorts.h"
#include "app/QuinbleTool.h"
#include "tools/windows/NowPlayingModel.h"

#include <memory>

class AppState;
class FileReveal;
class NotchController;
class SessionClock;
class UserDefaults;

// The notch panel's tool: whether the panel is on, which of its widgets show and how many the
// expanded panel shows; owns the now-playing readings, which run while the panel is on, and from
// first use the panel's window. The panel reaches the other tools through the app model, when given.
class NotchTool : public QuinbleTool {
    Q_OBJECT
public:
    // Why the panel does not show in this session.
    static const QString unavailableReason;

    explicit NotchTool(const AppPorts& ports, AppState* app = nullptr, QObject* parent = nullptr);
    ~NotchTool() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    bool showShelf() const { return m_showShelf; }
    void setShowShelf(bool on);
    bool showNowPlaying() const { return m_showNowPlaying; }
    void setShowNowPlaying(bool on);
    bool showMeetings() const { return m_showMeetings; }
    void setShowMeetings(bool on);
    bool showQuickActions() const { return m_showQuickActions; }
    void setShowQuickActions(bool on);
    int maxItems() const { return m_maxItems; }
    void setMaxItems(qint64 count);

    NowPlayingModel& nowPlaying() { return m_nowPlaying; }
    // The panel's window controller, made on first use.
    NotchController& controller();
    bool hasController() const { return m_controller != nullptr; }
    AppState* app() const { return m_app; }
    SessionClock& clock() const { return m_clock; }
    FileReveal& fileReveal() const { return m_fileReveal; }

    // Whether this session lets the panel show at all (an X11 connection places it).
    static bool sessionCanShow();

    // Switched on where it cannot show, it is not counted as working.
    bool isActive() const override { return m_enabled && sessionCanShow(); }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override { setEnabled(on); }

private:
    void applyEnabled();
    void assignSwitch(bool& field, bool on, const QString& key);

    UserDefaults& m_defaults;
    SessionClock& m_clock;
    FileReveal& m_fileReveal;
    AppState* m_app;
    bool m_enabled;
    bool m_showShelf;
    bool m_showNowPlaying;
    bool m_showMeetings;
    bool m_showQuickActions;
    int m_maxItems;
    NowPlayingModel m_nowPlaying;
    std::unique_ptr<NotchController> m_controller;
};
