/*
 * Gives each key combination an identifier, asks the grabber for the key and keeps the actions to
 * run. An entry in m_callbacks is what makes an identifier registered; m_combinations keeps the
 * keys for the log if the system refuses later. Key events pass from eventHandler() through the
 * event loop to dispatch(), which looks the identifier up again.
 */
#include "app/HotKeyCenter.h"

#include "core/FileLog.h"
#include "platform/hotkeys/HotKeyGrabber.h"
#include "platform/hotkeys/KeyTable.h"

#include <QKeySequence>
#include <QStringList>
#include <QTimer>

#include <utility>

namespace {

struct ModifierName {
    quint32 flag;
    const char* name;
};

// The stored modifier flags, in the order the pages show them.
constexpr ModifierName kModifierNames[] = {
    {0x1000, "Ctrl"}, {0x800, "Alt"}, {0x200, "Shift"}, {0x100, "Super"}};

// As the pages name a shortcut: "Ctrl+Alt+Left".
QString combinationName(quint32 keyCode, quint32 modifiers) {
    QStringList names;
    for (const ModifierName& modifier : kModifierNames) {
        // Flags are tested one by one: 0x1800 holds 0x1000 and 0x800 and gives "Ctrl+Alt" before
        // the key.
        if (modifiers & modifier.flag)
            names.append(QString::fromLatin1(modifier.name));
    }
    const std::optional<int> qtKey = KeyTable::qtKey(keyCode);
    names.append(qtKey ? QKeySequence(*qtKey).toString(QKeySequence::PortableText)
                       : QStringLiteral("key %1").arg(keyCode));
    return names.join(QLatin1Char('+'));
}

} // namespace

HotKeyCenter::HotKeyCenter(HotKeyGrabber& grabber, QObject* parent)
    : QObject(parent)
    , m_grabber(grabber) {}

quint32 HotKeyCenter::registerHotKey(quint32 keyCode, quint32 modifiers, std::function<void()> onPress,
                                     std::function<void()> onRelease) {
    // Both callbacks are installed once, ahead of the first grab, so its events and refusals have
    // somewhere to go.
    if (!m_handlerInstalled) {
        m_grabber.watchRefusals([this](quint32 id) { refusedLater(id); });
        m_grabber.install([this](quint32 id, bool down) { eventHandler(id, down); });
        m_handlerInstalled = true;
    }
    // Taken before the grab, so a refused attempt uses up its number too: if 1 is refused, the
    // next registration gets 2.
    const quint32 id = m_nextID++;
    const Combination combination{keyCode, modifiers};
    if (!m_grabber.grab(id, keyCode, modifiers)) {
        if (const std::optional<QString> reason = m_grabber.unavailableReason())
            logNoKeys(*reason);
        else
            logRefusal(combination);
        return 0;
    }
    m_callbacks.insert(id, Callbacks{std::move(onPress), std::move(onRelease)});
    m_combinations.insert(id, combination);
    return id;
}

void HotKeyCenter::logRefusal(const Combination& combination) {
    appLog(QStringLiteral("Hotkey registration failed (%1) — likely already taken by another app")
               .arg(combinationName(combination.keyCode, combination.modifiers)),
           "ERROR");
}

bool HotKeyCenter::keysOffered() const {
    return !m_grabber.unavailableReason();
}

// Once per run: the refusals that follow all have the same cause.
void HotKeyCenter::logNoKeys(const QString& reason) {
    if (std::exchange(m_noKeysLogged, true))
        return;
    appLog(QStringLiteral("No global hot keys: %1. Bind the actions as custom shortcuts in the desktop’s "
                          "keyboard settings (`quinble --action NAME`; `quinble --help` lists them)")
               .arg(reason));
}

void HotKeyCenter::refusedLater(quint32 id) {
    // An identifier already dropped, or never registered, is ignored without a log line or a
    // signal.
    if (m_callbacks.remove(id) == 0)
        return;
    logRefusal(m_combinations.take(id));
    emit registrationRefused(id);
}

void HotKeyCenter::drop(quint32 id) {
    m_combinations.remove(id);
    // The grab is released only if the identifier was still registered, so a second drop does
    // nothing.
    if (m_callbacks.remove(id) > 0)
        m_grabber.release(id);
}

void HotKeyCenter::eventHandler(quint32 id, bool down) {
    // With this object as context, a pending call is cancelled if the registry is destroyed first.
    QTimer::singleShot(0, this, [this, id, down] { dispatch(id, down); });
}

void HotKeyCenter::dispatch(quint32 id, bool down) {
    // The key may have been dropped between the event and this turn of the loop.
    const auto it = m_callbacks.constFind(id);
    if (it == m_callbacks.constEnd())
        return;
    // Copy: the action may drop its own hot key.
    const std::function<void()> action = down ? it->onPress : it->onRelease;
    // Calling an empty std::function throws, so a key registered without a release action needs
    // this test.
    if (action)
        action();
}
