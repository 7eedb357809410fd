#include "tools/windows/WindowSnapTool.h"

#include "app/HotKeyCenter.h"
#include "core/UserDefaults.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/windows/WindowFrames.h"
#include "tools/windows/SnapFlashWindow.h"
#include "ui/Theme.h"

#include <QPointer>

#include <array>
#include <cmath>
#include <utility>

namespace {

using Zone = WindowManager::Zone;

// ⌃⌥ with ←, →, ↑, ↓ and Return, in registration order.
constexpr std::array<std::pair<quint32, Zone>, 5> kZoneKeys = {{
    {123, Zone::leftHalf},
    {124, Zone::rightHalf},
    {126, Zone::topHalf},
    {125, Zone::bottomHalf},
    {36, Zone::maximize},
}};
constexpr quint32 kZoneModifiers = 0x1800;

} // namespace

const QColor WindowSnapTool::accent{10, 132, 255};

WindowSnapTool::WindowSnapTool(HotKeyCenter& hotKeys, UserDefaults& defaults, AccessibilityTrust& trust,
                               WindowFrames& frames, QObject* parent)
    : QuinbleTool(ToolID::windowSnap, parent)
    , m_hotKeys(hotKeys)
    , m_defaults(defaults)
    , m_trust(trust)
    , m_frames(frames) {
    m_enabled = defaultsBool(defaults, "snap.enabled", true);
    m_gap = defaultsDouble(defaults, "snap.gap", 8);
    if (m_enabled)
        registerHotKeys();
}

WindowSnapTool::~WindowSnapTool() = default;

void WindowSnapTool::assignEnabled(bool on) {
    const bool changed = on != m_enabled;
    m_enabled = on;
    m_defaults.setBool("snap.enabled", on);
    if (on)
        registerHotKeys();
    else
        unregisterHotKeys();
    if (changed)
        emit this->changed();
}

void WindowSnapTool::setEnabled(bool on) {
    if (on && !m_trust.isTrusted())
        m_trust.requestTrust();
    assignEnabled(on);
}

void WindowSnapTool::setGap(double gap) {
    // Compared bitwise-free: an edited NaN must not count as a change on every assignment.
    const bool changed = !(gap == m_gap) && !(std::isnan(gap) && std::isnan(m_gap));
    m_gap = gap;
    m_defaults.setDouble("snap.gap", gap);
    if (changed)
        emit this->changed();
}

void WindowSnapTool::registerHotKeys() {
    unregisterHotKeys();
    QPointer<WindowSnapTool> self(this);
    for (const auto& [key, zone] : kZoneKeys) {
        const Zone target = zone;
        const quint32 id = m_hotKeys.registerHotKey(
            key, kZoneModifiers,
            [self, target] {
                if (self)
                    self->snap(target);
            },
            [] {});
        if (id != 0)
            m_hotKeyIDs.append(id);
    }
}

void WindowSnapTool::unregisterHotKeys() {
    for (quint32 id : std::as_const(m_hotKeyIDs))
        m_hotKeys.drop(id);
    m_hotKeyIDs.clear();
}

QString WindowSnapTool::status() const {
    return m_trust.isTrusted() ? QStringLiteral("On · ⌃⌥ + arrows")
                               : QStringLiteral("Grant accessibility access");
}

QColor WindowSnapTool::statusColor() const {
    return m_enabled && m_trust.isTrusted() ? Theme::greenSoft : Theme::textMuted;
}

void WindowSnapTool::snap(Zone zone) {
    if (!m_trust.isTrusted()) {
        m_trust.requestTrust();
        return;
    }
    if (const std::optional<QRectF> frame = WindowManager::apply(m_frames, zone, m_gap))
        showSnapFlash(*frame);
}

void WindowSnapTool::showSnapFlash(const QRectF& frame) {
    if (!m_flash)
        m_flash = std::make_unique<SnapFlashWindow>(accent);
    const double hp = WindowManager::primaryHeight(m_frames.screens(), m_frames.mainScreen());
    const QRectF local = WindowManager::toAccessibility(frame, hp).translated(m_frames.primaryOrigin());
    m_flash->flash(local.toAlignedRect());
}
