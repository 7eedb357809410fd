/*
 * Ties five global hot keys to window zones and keeps them registered while the tool is enabled. A
 * press runs snap, which has WindowManager move the front window and then flashes the rectangle
 * that was asked for. m_keyIDs runs parallel to kZoneKeys, with 0 for a key that is not held; the
 * missing keys, the status text and its colour all follow from it. The switch and the gap are read
 * from the defaults at construction and written back on each assignment.
 */
#include "tools/windows/WindowSnapTool.h"

#include "app/HotKeyCenter.h"
#include "core/UserDefaults.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/windows/WindowFrames.h"
#include "tools/windows/SnapFlashWindow.h"
#include "ui/Theme.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

using Zone = WindowManager::Zone;

// Ctrl+Alt with the arrows and Return, in registration order.
struct ZoneKey {
    quint32 keyCode;
    Zone zone;
    const char* name;
};
// Entry i belongs to m_keyIDs[i], so both must keep the same length and order.
constexpr std::array<ZoneKey, 5> kZoneKeys = {{
    {123, Zone::leftHalf, "Left"},
    {124, Zone::rightHalf, "Right"},
    {126, Zone::topHalf, "Up"},
    {125, Zone::bottomHalf, "Down"},
    {36, Zone::maximize, "Return"},
}};
// Registered with each key. The texts use kModifierNames, which is not derived from this value, so
// the two must change together.
constexpr quint32 kZoneModifiers = 0x1800;
const QString kModifierNames = QStringLiteral("Ctrl+Alt");

QString keyName(quint32 keyCode) {
    for (const ZoneKey& key : kZoneKeys) {
        if (key.keyCode == keyCode)
            return QString::fromLatin1(key.name);
    }
    return {};
}

} // namespace

const QColor WindowSnapTool::accent{10, 132, 255};
const QString WindowSnapTool::untrustedReason =
    QStringLiteral("Moving windows needs an X11 session: Wayland lets no program move another’s windows.");

WindowSnapTool::WindowSnapTool(HotKeyCenter& hotKeys, UserDefaults& defaults, AccessibilityTrust& trust,
                               WindowFrames& frames, QObject* parent)
    : QuinbleTool(ToolID::windowSnap, parent)
    , m_hotKeys(hotKeys)
    , m_defaults(defaults)
    , m_trust(trust)
    , m_frames(frames) {
    // A key the system takes back later (a portal that revokes it) is missing from then on.
    connect(&m_hotKeys, &HotKeyCenter::registrationRefused, this, [this](quint32 id) {
        // Other holders' ids pass through this signal too and are ignored. An id of 0 must not be
        // searched for: it would match a slot that is already empty and announce a change that
        // never happened.
        const auto it = std::find(m_keyIDs.begin(), m_keyIDs.end(), id);
        if (id == 0 || it == m_keyIDs.end())
            return;
        *it = 0;
        emit changed();
    });
    // Set directly rather than through the setters, so loading neither writes the defaults nor
    // emits changed.
    m_enabled = defaultsBool(defaults, "snap.enabled", true);
    m_gap = defaultsDoubleIn(defaults, "snap.gap", 8, 0, kMaxGap);
    if (m_enabled)
        registerHotKeys();
}

WindowSnapTool::~WindowSnapTool() = default;

// The old state is taken first because registering anew can change the missing keys even if the
// switch stays on: if Left was refused before and is granted now, the list goes from {123} to
// empty and changed is emitted.
void WindowSnapTool::assignEnabled(bool on) {
    const bool wasEnabled = m_enabled;
    const QList<quint32> wasMissing = missingKeys();
    m_enabled = on;
    m_defaults.setBool("snap.enabled", on);
    if (on)
        registerHotKeys();
    else
        unregisterHotKeys();
    if (on != wasEnabled || missingKeys() != wasMissing)
        emit changed();
}

// Trust is requested only when switching on, and the choice is stored whatever comes of the
// request.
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
    // The local variable hides the signal of the same name, hence this-> in the emit.
    if (changed)
        emit this->changed();
}

QList<quint32> WindowSnapTool::hotKeyIDs() const {
    QList<quint32> ids;
    for (quint32 id : m_keyIDs) {
        if (id != 0)
            ids.append(id);
    }
    return ids;
}

QList<quint32> WindowSnapTool::missingKeys() const {
    QList<quint32> missing;
    // While the tool is off all ids are 0 on purpose, so m_enabled in the condition keeps the list
    // empty.
    for (std::size_t i = 0; m_enabled && i < kZoneKeys.size(); ++i) {
        if (m_keyIDs[i] == 0)
            missing.append(kZoneKeys[i].keyCode);
    }
    return missing;
}

QString WindowSnapTool::keyText(quint32 keyCode) {
    return kModifierNames + QLatin1Char('+') + keyName(keyCode);
}

void WindowSnapTool::registerHotKeys() {
    // Drops the keys held so far, so a repeated call does not overwrite ids that are still
    // registered.
    unregisterHotKeys();
    // The callbacks hold a guarded pointer that turns null when the tool is destroyed, so a late
    // press does nothing.
    QPointer<WindowSnapTool> self(this);
    for (std::size_t i = 0; i < kZoneKeys.size(); ++i) {
        const Zone target = kZoneKeys[i].zone;
        m_keyIDs[i] = m_hotKeys.registerHotKey(
            kZoneKeys[i].keyCode, kZoneModifiers,
            [self, target] {
                if (self)
                    self->snap(target);
            },
            [] {});
    }
}

void WindowSnapTool::unregisterHotKeys() {
    for (quint32& id : m_keyIDs) {
        if (id != 0)
            m_hotKeys.drop(id);
        // Cleared so that the same id is not dropped twice.
        id = 0;
    }
}

bool WindowSnapTool::isActive() const {
    return m_enabled && m_trust.isTrusted();
}

QString WindowSnapTool::status() const {
    if (!m_trust.isTrusted())
        return QStringLiteral("Needs an X11 session");
    const QList<quint32> missing = missingKeys();
    if (missing.isEmpty())
        return QStringLiteral("On · ") + kModifierNames + QStringLiteral(" + arrows");
    // One missing key reads "Ctrl+Alt+Left"; several share the modifiers, as in "Ctrl+Alt + Left,
    // Right".
    if (missing.size() == 1)
        return QStringLiteral("Keys missing: ") + keyText(missing.first());
    QStringList names;
    for (quint32 keyCode : missing)
        names.append(keyName(keyCode));
    return QStringLiteral("Keys missing: ") + kModifierNames + QStringLiteral(" + ") +
           names.join(QStringLiteral(", "));
}

QColor WindowSnapTool::statusColor() const {
    // The switch has to be tested first: a disabled tool has no missing keys and would otherwise
    // show green.
    if (!m_enabled || !m_trust.isTrusted())
        return Theme::textMuted;
    return missingKeys().isEmpty() ? Theme::greenSoft : Theme::orangeSoft;
}

void WindowSnapTool::snap(Zone zone) {
    if (!m_trust.isTrusted()) {
        m_trust.requestTrust();
        return;
    }
    // No rectangle means that nothing was moved, so nothing flashes.
    if (const std::optional<QRectF> frame = WindowManager::apply(m_frames, zone, m_gap))
        showSnapFlash(*frame);
}

void WindowSnapTool::showSnapFlash(const QRectF& frame) {
    // Created at the first snap and reused afterwards; flash starts over if one is still showing.
    if (!m_flash)
        m_flash = std::make_unique<SnapFlashWindow>(accent);
    const double hp = WindowManager::primaryHeight(m_frames.screens(), m_frames.mainScreen());
    // The flip gives a position relative to the primary screen's top-left corner, and
    // primaryOrigin shifts it into the desktop's pixels. With hp = 1080 and an origin of (1920,
    // 0), a frame at (8, 8) of height 1064 ends up at (1928, 8).
    const QRectF pixels = WindowManager::toAccessibility(frame, hp).translated(m_frames.primaryOrigin());
    // Rounds outwards, so the flash covers fractional edges, as thirds of a screen can have.
    m_flash->flash(pixels.toAlignedRect());
}
