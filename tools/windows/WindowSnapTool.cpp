#include "tools/windows/WindowSnapTool.h"

#include "app/HotKeyCenter.h"
#include "core/UserDefaults.h"
#include "ui/Theme.h"

#include <array>

namespace {

// ⌃⌥ with ←, →, ↑, ↓ and Return, in registration order.
constexpr std::array<quint32, 5> kZoneKeys = {123, 124, 126, 125, 36};
constexpr quint32 kZoneModifiers = 0x1800;

} // namespace

WindowSnapTool::WindowSnapTool(HotKeyCenter& hotKeys, UserDefaults& defaults, QObject* parent)
    : QuinbleTool(ToolID::windowSnap, parent)
    , m_hotKeys(hotKeys)
    , m_defaults(defaults) {
    m_enabled = defaultsBool(defaults, "snap.enabled", true);
    m_gap = defaultsDouble(defaults, "snap.gap", 8);
    if (m_enabled)
        registerHotKeys();
}

void WindowSnapTool::setEnabled(bool on) {
    if (on == m_enabled)
        return;
    m_enabled = on;
    m_defaults.setBool("snap.enabled", on);
    if (on)
        registerHotKeys();
    else
        unregisterHotKeys();
    emit changed();
}

void WindowSnapTool::registerHotKeys() {
    unregisterHotKeys();
    for (quint32 key : kZoneKeys) {
        const quint32 id = m_hotKeys.registerHotKey(
            key, kZoneModifiers, [] {}, [] {});
        if (id != 0)
            m_hotKeyIDs.append(id);
    }
}

void WindowSnapTool::unregisterHotKeys() {
    for (quint32 id : m_hotKeyIDs)
        m_hotKeys.drop(id);
    m_hotKeyIDs.clear();
}

QString WindowSnapTool::status() const {
    return QStringLiteral("On · ⌃⌥ + arrows");
}

QColor WindowSnapTool::statusColor() const {
    return m_enabled ? Theme::greenSoft : Theme::textMuted;
}
