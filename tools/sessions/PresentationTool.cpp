/*
 * Applies and undoes the chosen parts of presentation mode through other tools and the user's
 * shortcuts. For the desktop icons and the microphone, start first notes whether it is the one
 * changing them, and stop consults those notes before it restores either. Changes to the flags go
 * through publish, which tells listeners by the changed signal.
 */
#include "tools/sessions/PresentationTool.h"

#include "core/UserDefaults.h"
#include "platform/shortcuts/UserShortcuts.h"
#include "tools/input-audio/MicMuteTool.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "tools/system/HideDesktopTool.h"
#include "ui/Theme.h"

namespace {

const QString kKeepAwake = QStringLiteral("pm.keepAwake");
const QString kDoNotDisturb = QStringLiteral("pm.dnd");
const QString kHideDesktop = QStringLiteral("pm.hideDesktop");
const QString kMuteMic = QStringLiteral("pm.muteMic");

} // namespace

PresentationTool::PresentationTool(UserDefaults& defaults, UserShortcuts& shortcuts, QObject* parent)
    : QuinbleTool(ToolID::presentation, parent)
    , m_defaults(defaults)
    , m_shortcuts(shortcuts)
    , m_includeKeepAwake(defaultsBool(defaults, kKeepAwake, true))
    , m_includeDoNotDisturb(defaultsBool(defaults, kDoNotDisturb, true))
    , m_includeHideDesktop(defaultsBool(defaults, kHideDesktop, true))
    , m_includeMuteMic(defaultsBool(defaults, kMuteMic, false)) {}

// Until this runs the three pointers are null, and start and stop pass over those parts.
void PresentationTool::attach(KeepAwakeTool* keepAwake, HideDesktopTool* hideDesktop, MicMuteTool* micMute) {
    m_keepAwake = keepAwake;
    m_hideDesktop = hideDesktop;
    m_micMute = micMute;
    emit changed();
}

void PresentationTool::start() {
    if (m_includeKeepAwake && m_keepAwake)
        m_keepAwake->start();
    if (m_includeHideDesktop && m_hideDesktop) {
        // The cached state may be stale: the user can change the icons outside this application.
        m_hideDesktop->refresh();
        // Must come before setHidden, after which isHidden would no longer tell what the user had.
        // Visible icons give true, and stop shows them again; icons already hidden give false, and
        // stop leaves them hidden.
        publish(!m_hideDesktop->isHidden(), m_restoreHideDesktopVisible);
        m_hideDesktop->setHidden(true);
    }
    if (m_includeMuteMic && m_micMute) {
        m_micMute->refreshMuted();
        // Likewise, a microphone that was already muted gives false and is not unmuted by stop.
        publish(!m_micMute->isMuted(), m_restoreMicLive);
        m_micMute->setMuted(true);
    }
    if (m_includeDoNotDisturb)
        m_shortcuts.runShortcut(kFocusOn);
    // Last, so that listeners who see the mode active find the parts already asked for.
    publish(true, m_active);
}

void PresentationTool::stop() {
    if (m_includeKeepAwake && m_keepAwake)
        m_keepAwake->stop();
    if (m_includeHideDesktop && m_restoreHideDesktopVisible && m_hideDesktop)
        m_hideDesktop->setHidden(false);
    if (m_includeMuteMic && m_restoreMicLive && m_micMute)
        m_micMute->setMuted(false);
    if (m_includeDoNotDisturb)
        m_shortcuts.runShortcut(kFocusOff);
    publish(false, m_active);
}

void PresentationTool::setIncludeKeepAwake(bool on) {
    store(kKeepAwake, on, m_includeKeepAwake);
}

void PresentationTool::setIncludeDoNotDisturb(bool on) {
    store(kDoNotDisturb, on, m_includeDoNotDisturb);
}

void PresentationTool::setIncludeHideDesktop(bool on) {
    store(kHideDesktop, on, m_includeHideDesktop);
}

void PresentationTool::setIncludeMuteMic(bool on) {
    store(kMuteMic, on, m_includeMuteMic);
}

void PresentationTool::store(const QString& key, bool value, bool& field) {
    m_defaults.setBool(key, value);
    publish(value, field);
}

// The field is set before the signal, so a listener reading the getters sees the new value. An
// equal value emits nothing, so setting what the tool already has ends here.
void PresentationTool::publish(bool value, bool& field) {
    if (value == field)
        return;
    field = value;
    emit changed();
}

QString PresentationTool::status() const {
    return m_active ? QStringLiteral("On") : QStringLiteral("Off");
}

QColor PresentationTool::statusColor() const {
    return m_active ? QColor(0xFF, 0xE0, 0x8A) : Theme::textMuted;
}

void PresentationTool::setActive(bool on) {
    if (on)
        start();
    else
        stop();
}
