/*
 * Holds the notch panel's switches and item limit, read from the user defaults at construction and
 * written back by each setter. The setters emit changed() only when the value differs, yet store
 * it every time. Switching the tool on or off ends in applyEnabled, which shows or hides the
 * window controller and starts or stops the now-playing readings together.
 */
#include "tools/windows/NotchTool.h"

#include "core/UserDefaults.h"
#include "tools/windows/NotchController.h"
#include "ui/Theme.h"

#include <algorithm>

namespace {

const QString kEnabled = QStringLiteral("notch.enabled");
const QString kShelf = QStringLiteral("notch.shelf");
const QString kNowPlaying = QStringLiteral("notch.nowplaying");
const QString kMeetings = QStringLiteral("notch.meetings");
const QString kQuickActions = QStringLiteral("notch.quickActions");
const QString kMaxItems = QStringLiteral("notch.maxItems");

// Clamps in 64 bits before narrowing, so a huge stored count becomes 4 instead of wrapping to some
// other int: 0 gives 1, 3 stays 3, 9 gives 4.
int clampedItems(qint64 count) {
    return static_cast<int>(std::clamp<qint64>(count, 1, 4));
}

} // namespace

const QString NotchTool::unavailableReason =
    QStringLiteral("The notch panel needs an X11 session: Wayland lets no program place a window above the "
                   "others at the top of the screen.");

NotchTool::NotchTool(const AppPorts& ports, AppState* app, QObject* parent)
    : QuinbleTool(ToolID::notch, parent)
    , m_defaults(ports.defaults)
    , m_clock(ports.clock)
    , m_fileReveal(ports.fileReveal)
    , m_app(app)
    , m_enabled(defaultsBool(m_defaults, kEnabled, false))
    , m_showShelf(defaultsBool(m_defaults, kShelf, true))
    , m_showNowPlaying(defaultsBool(m_defaults, kNowPlaying, true))
    , m_showMeetings(defaultsBool(m_defaults, kMeetings, true))
    , m_showQuickActions(defaultsBool(m_defaults, kQuickActions, true))
    , m_maxItems(clampedItems(defaultsInt(m_defaults, kMaxItems, 3)))
    , m_nowPlaying(ports.nowPlaying, ports.clock) {
    // Runs in the body, when all members are set, because the controller is handed this object.
    if (m_enabled) {
        controller().show();
        m_nowPlaying.start();
    }
}

// Defined here, where NotchController is a complete type, as the unique_ptr needs to delete it.
// Members go in reverse order, so the controller is destroyed before the now-playing model.
NotchTool::~NotchTool() = default;

NotchController& NotchTool::controller() {
    if (!m_controller)
        m_controller = std::make_unique<NotchController>(*this);
    return *m_controller;
}

void NotchTool::setEnabled(bool on) {
    // changed() goes out before the value is stored and before the panel is shown or hidden: a
    // slot sees the new enabled() but not yet its effects.
    if (m_enabled != on) {
        m_enabled = on;
        emit changed();
    }
    applyEnabled();
}

// Every assignment applies the state again, also of the value the tool already has.
void NotchTool::applyEnabled() {
    m_defaults.setBool(kEnabled, m_enabled);
    if (m_enabled) {
        controller().show();
        m_nowPlaying.start();
    } else {
        controller().hide();
        m_nowPlaying.stop();
    }
}

// The field is a reference to one of the show switches, so the assignment changes the member
// itself.
void NotchTool::assignSwitch(bool& field, bool on, const QString& key) {
    if (field != on) {
        field = on;
        emit changed();
    }
    m_defaults.setBool(key, on);
}

void NotchTool::setShowShelf(bool on) {
    assignSwitch(m_showShelf, on, kShelf);
}

void NotchTool::setShowNowPlaying(bool on) {
    assignSwitch(m_showNowPlaying, on, kNowPlaying);
}

void NotchTool::setShowMeetings(bool on) {
    assignSwitch(m_showMeetings, on, kMeetings);
}

void NotchTool::setShowQuickActions(bool on) {
    assignSwitch(m_showQuickActions, on, kQuickActions);
}

void NotchTool::setMaxItems(qint64 count) {
    const int clamped = clampedItems(count);
    if (m_maxItems != clamped) {
        m_maxItems = clamped;
        emit changed();
    }
    m_defaults.setInteger(kMaxItems, clamped);
}

bool NotchTool::sessionCanShow() {
    return NotchController::mainScreen() != nullptr;
}

QString NotchTool::status() const {
    if (!m_enabled)
        return QStringLiteral("Hover widgets & file shelf");
    return sessionCanShow() ? QStringLiteral("Active at the top of the screen")
                            : QStringLiteral("Needs an X11 session");
}

QColor NotchTool::statusColor() const {
    return isActive() ? Theme::greenSoft : Theme::textMuted;
}
