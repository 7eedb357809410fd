#include "tools/windows/ShortcutsTool.h"

#include "app/HotKeyCenter.h"

#include <array>

namespace {

struct DefaultBinding {
    const char* id;
    quint32 keyCode;
};

// ⌃⌥ with M, T, N, K, P and D, in registration order.
constexpr std::array<DefaultBinding, 6> kDefaults = {{
    {"mute", 46},
    {"capture", 17},
    {"notes", 45},
    {"keepAwake", 40},
    {"presentation", 35},
    {"hideDesktop", 2},
}};
constexpr quint32 kDefaultModifiers = 0x1800;

} // namespace

ShortcutsTool::ShortcutsTool(HotKeyCenter& hotKeys, QObject* parent)
    : QuinbleTool(ToolID::shortcuts, parent)
    , m_hotKeys(hotKeys) {}

void ShortcutsTool::registerAll() {
    for (quint32 id : std::as_const(m_hotKeyIDs))
        m_hotKeys.drop(id);
    m_hotKeyIDs.clear();
    for (const DefaultBinding& binding : kDefaults) {
        const QString id = QString::fromLatin1(binding.id);
        const auto handler = handlers.constFind(id);
        if (handler == handlers.constEnd())
            continue;
        const quint32 hotKey = m_hotKeys.registerHotKey(binding.keyCode, kDefaultModifiers, *handler, [] {});
        if (hotKey != 0)
            m_hotKeyIDs.insert(id, hotKey);
    }
}

QString ShortcutsTool::status() const {
    return QStringLiteral("6 active shortcuts");
}
