/*
 * Keeps a key binding for each action, registers the enabled ones with the hot key center and
 * records new combinations from the keyboard. A recording runs from startRecording through the key
 * monitor to recordKeyEvent and record, which stores and saves the binding, ends the recording and
 * registers again. m_hotKeyIDs holds the actions that got a key, and the status and the desktop
 * command are worked out from it. The constructor registers nothing: handlers must be filled
 * before registerAll() is called, as an action without one gets no key.
 */
#include "tools/windows/ShortcutsTool.h"

#include "app/HotKeyActions.h"
#include "app/HotKeyCenter.h"
#include "core/UserDefaults.h"
#include "platform/hotkeys/KeyTable.h"
#include "tools/windows/KeyPressMonitor.h"
#include "tools/windows/ShortcutAction.h"
#include "ui/KeyNames.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QSet>

#include <limits>
#include <utility>

namespace {

const QString kBindingsKey = QStringLiteral("shortcuts.bindings");
// The code of esc in the labels below; it cancels a recording.
constexpr quint32 kEscape = 53;

struct KeyLabel {
    qint64 keyCode;
    const char* label;
};

// Letters and digits are the keys at their ANSI positions, whatever the layout prints on them. Every key
// the key table takes has its label; the keys without a symbol of their own have this system's names.
constexpr KeyLabel kKeyLabels[] = {
    {123, "←"},       {124, "→"},         {126, "↑"},   {125, "↓"},      {36, "↩"},     {49, "Space"},
    {53, "esc"},      {48, "⇥"},          {51, "⌫"},    {0, "A"},        {11, "B"},     {8, "C"},
    {2, "D"},         {14, "E"},          {3, "F"},     {5, "G"},        {4, "H"},      {34, "I"},
    {38, "J"},        {40, "K"},          {37, "L"},    {46, "M"},       {45, "N"},     {31, "O"},
    {35, "P"},        {12, "Q"},          {15, "R"},    {1, "S"},        {17, "T"},     {32, "U"},
    {9, "V"},         {13, "W"},          {7, "X"},     {16, "Y"},       {6, "Z"},      {29, "0"},
    {18, "1"},        {19, "2"},          {20, "3"},    {21, "4"},       {23, "5"},     {22, "6"},
    {26, "7"},        {28, "8"},          {25, "9"},    {117, "Delete"}, {115, "Home"}, {119, "End"},
    {116, "Page Up"}, {121, "Page Down"}, {27, "-"},    {24, "="},       {33, "["},     {30, "]"},
    {41, ";"},        {39, "'"},          {50, "`"},    {42, "\\"},      {43, ","},     {47, "."},
    {44, "/"},        {122, "F1"},        {120, "F2"},  {99, "F3"},      {118, "F4"},   {96, "F5"},
    {97, "F6"},       {98, "F7"},         {100, "F8"},  {101, "F9"},     {109, "F10"},  {103, "F11"},
    {111, "F12"},     {105, "F13"},       {107, "F14"}, {113, "F15"},    {106, "F16"},  {64, "F17"},
    {79, "F18"},      {80, "F19"},        {90, "F20"},
};

} // namespace

ShortcutsTool::ShortcutsTool(HotKeyCenter& hotKeys, UserDefaults& defaults, bool waylandSession,
                             QObject* parent)
    : QuinbleTool(ToolID::shortcuts, parent)
    , m_hotKeys(hotKeys)
    , m_defaults(defaults)
    , m_waylandSession(waylandSession) {
    // Loading replaces the whole map, so the defaults go in afterwards and only for ids the stored
    // data lacks. Stored ids that match no action stay in the map and are saved again.
    load();
    for (const ShortcutAction& action : ShortcutAction::all()) {
        if (!m_bindings.contains(action.id))
            m_bindings.insert(action.id, action.defaultBinding);
    }
    // A refusal can arrive after an id was handed out and entered in the map. The map runs from
    // action to hot key, hence the search by value. The loop ends right after the signal, since
    // the iterator is no longer valid and a slot may have changed the map.
    connect(&m_hotKeys, &HotKeyCenter::registrationRefused, this, [this](quint32 hotKey) {
        for (auto it = m_hotKeyIDs.begin(); it != m_hotKeyIDs.end(); ++it) {
            if (it.value() == hotKey) {
                m_hotKeyIDs.erase(it);
                emit changed();
                return;
            }
        }
    });
}

// Ending a recording that is still on takes its key monitor away and emits changed() one last
// time.
ShortcutsTool::~ShortcutsTool() {
    stopRecording();
}

void ShortcutsTool::setEnabled(const QString& id, bool enabled) {
    // find() adds no entry for an unknown id. The change stays in memory until the caller also
    // calls save() and registerAll().
    const auto it = m_bindings.find(id);
    if (it == m_bindings.end() || it->enabled == enabled)
        return;
    it->enabled = enabled;
    emit changed();
}

// Offers a command only in a Wayland session, and there only for an action that holds no hot key.
std::optional<QString> ShortcutsTool::desktopCommand(const QString& id) const {
    if (!m_waylandSession || m_hotKeyIDs.contains(id))
        return std::nullopt;
    return HotKeyActions::command(id);
}

bool ShortcutsTool::keysOffered() const {
    return m_hotKeys.keysOffered();
}

// When nothing is stored or the data does not decode, m_bindings stays as it was and the
// constructor fills in the defaults.
void ShortcutsTool::load() {
    const std::optional<QByteArray> data = m_defaults.data(kBindingsKey);
    if (!data)
        return;
    if (std::optional<ShortcutBindings> stored = decodeShortcutBindings(*data)) {
        m_bindings = std::move(*stored);
        emit changed();
    }
}

// An id that is in neither the map nor the action list gets a blank binding, with key code 0, no
// modifiers and enabled true.
ShortcutBinding ShortcutsTool::binding(const QString& id) const {
    if (const auto it = m_bindings.constFind(id); it != m_bindings.constEnd())
        return *it;
    const ShortcutAction* action = ShortcutAction::find(id);
    return action ? action->defaultBinding : ShortcutBinding{};
}

void ShortcutsTool::save() {
    m_defaults.setData(kBindingsKey, encodeShortcutBindings(m_bindings));
}

void ShortcutsTool::registerAll() {
    // All old keys are dropped before any new one is taken. If two actions swap combinations,
    // neither then runs into the key the other still held. The old map is kept to compare at the
    // end, by action id alone, since the hot key numbers may differ after each round.
    const QHash<QString, quint32> before = std::exchange(m_hotKeyIDs, {});
    for (quint32 id : before)
        m_hotKeys.drop(id);
    for (const ShortcutAction& action : ShortcutAction::all()) {
        const ShortcutBinding current = binding(action.id);
        const auto handler = handlers.constFind(action.id);
        // A stored key code outside 32 bits names no key; such a binding stays without a hot key.
        if (!current.enabled || handler == handlers.constEnd() || current.keyCode < 0 ||
            current.keyCode > std::numeric_limits<quint32>::max())
            continue;
        // A result of 0 means no key was given, so the action stays out of the map.
        const quint32 hotKey = m_hotKeys.registerHotKey(static_cast<quint32>(current.keyCode),
                                                        current.carbonMods, *handler, [] {});
        if (hotKey != 0)
            m_hotKeyIDs.insert(action.id, hotKey);
    }
    // Which actions hold a key shows on the page.
    if (QSet<QString>(m_hotKeyIDs.keyBegin(), m_hotKeyIDs.keyEnd()) !=
        QSet<QString>(before.keyBegin(), before.keyEnd()))
        emit changed();
}

void ShortcutsTool::startRecording(const QString& id) {
    // Ends any earlier recording first, so two monitors are never held at once. The action is set
    // before the monitor is made, because record() ignores keys while no action is recording.
    stopRecording();
    setRecordingAction(id);
    QPointer<ShortcutsTool> tool(this);
    m_recordMonitor = new KeyPressMonitor([tool](const QKeyEvent& event) {
        if (tool)
            tool->recordKeyEvent(event);
    });
}

// May be called with no recording on: setRecordingAction then finds nothing to change and emits
// nothing.
void ShortcutsTool::stopRecording() {
    if (m_recordMonitor) {
        m_recordMonitor->remove();
        m_recordMonitor = nullptr;
    }
    setRecordingAction(std::nullopt);
}

// Keys outside the key table have no stored code: the recording waits on, saying so. Modifier keys are
// pressed on the way to a combination; released with no other key between, the key pressed with them
// went to the system (Ctrl+Alt+F1 to F12 switch consoles), which says so too.
void ShortcutsTool::recordKeyEvent(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifier = modifierOfKey(event.key());
    if (event.type() == QEvent::KeyRelease) {
        // Auto-repeat can send releases while the key is still down; counting them would report a
        // modifier as let go too early.
        if (modifier && !event.isAutoRepeat())
            modifierReleased(modifier);
        return;
    }
    if (modifier) {
        // The held set is what is down now; the lonely set is what was pressed since the last
        // ordinary key and keeps its members after their release.
        m_heldModifiers |= modifier;
        m_lonelyModifiers |= modifier;
        return;
    }
    // An ordinary key did arrive, so releasing the modifiers afterwards must not claim that it
    // went to the system. This holds for keys outside the table too.
    m_lonelyModifiers = {};
    if (const std::optional<quint32> keyCode =
            KeyTable::keyCodeForKeyEvent(event.nativeScanCode(), event.key())) {
        record(*keyCode, event.modifiers());
        return;
    }
    if (isLockKey(event.key()))
        return;
    const QString name = QKeySequence(event.key()).toString(QKeySequence::NativeText);
    setRecordingRefusal((name.isEmpty() ? QStringLiteral("This key") : name) +
                        QStringLiteral(" cannot be part of a shortcut"));
}

void ShortcutsTool::modifierReleased(Qt::KeyboardModifiers modifier) {
    m_heldModifiers &= ~modifier;
    // Waits for the last modifier. With Ctrl and Alt pressed and Alt released first, Ctrl is still
    // held and nothing is said; releasing Ctrl then reports both.
    if (m_heldModifiers || !m_lonelyModifiers)
        return;
    // No label has the code -1, so keyName gives "?" and chopped(1) removes it: for Ctrl and Alt,
    // "⌃⌥?" becomes "⌃⌥".
    const QString held = keyNames(displayString(-1, m_lonelyModifiers).chopped(1));
    m_lonelyModifiers = {};
    setRecordingRefusal(QStringLiteral("The key pressed with ") + held +
                        QStringLiteral(" never reached Quinble: the system keeps that combination"));
}

Qt::KeyboardModifiers ShortcutsTool::modifierOfKey(int key) {
    switch (key) {
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return {};
    }
}

// Also covers AltGr and Hyper, which modifierOfKey does not know: pressing them neither records
// nor shows a refusal.
bool ShortcutsTool::isLockKey(int key) {
    return key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock ||
           key == Qt::Key_AltGr || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
}

void ShortcutsTool::record(quint32 keyCode, Qt::KeyboardModifiers modifiers) {
    if (!m_recordingAction)
        return;
    // Tested before the modifiers, so esc cancels even with Ctrl held and cannot be recorded as a
    // shortcut.
    if (keyCode == kEscape) {
        stopRecording();
        return;
    }
    const quint32 mask = carbonModifiers(modifiers);
    // A bare key is refused but the recording goes on, so the user can try again at once.
    if (mask == 0) {
        setRecordingRefusal(QStringLiteral("Hold Ctrl, Alt, Shift or Super with ") +
                            keyNames(keyName(keyCode)));
        return;
    }
    // Copied because stopRecording() clears m_recordingAction.
    const QString id = *m_recordingAction;
    // The entry is replaced, but the switch keeps its state: a new combination for a disabled
    // action is stored and gets no hot key until it is enabled.
    m_bindings.insert(id,
                      ShortcutBinding{keyCode, mask, displayString(keyCode, modifiers), binding(id).enabled});
    emit changed();
    save();
    stopRecording();
    registerAll();
}

// Gives the mask that ShortcutBinding stores, with Super in the place of command. Ctrl and Alt
// give 0x1000 + 0x0800 = 0x1800, the mask of the default bindings.
quint32 ShortcutsTool::carbonModifiers(Qt::KeyboardModifiers modifiers) {
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask += 0x1000;
    if (modifiers & Qt::AltModifier)
        mask += 0x0800;
    if (modifiers & Qt::MetaModifier)
        mask += 0x0100;
    if (modifiers & Qt::ShiftModifier)
        mask += 0x0200;
    return mask;
}

QString ShortcutsTool::keyName(qint64 keyCode) {
    for (const KeyLabel& key : kKeyLabels) {
        if (key.keyCode == keyCode)
            return QString::fromUtf8(key.label);
    }
    // modifierReleased relies on this being exactly one character.
    return QStringLiteral("?");
}

// The symbols come in a fixed order whatever order the keys were pressed in: Ctrl and Alt with
// code 40 give ⌃⌥K, the same text as a default binding.
QString ShortcutsTool::displayString(qint64 keyCode, Qt::KeyboardModifiers modifiers) {
    QString text;
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("⌃");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("⌥");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("⇧");
    if (modifiers & Qt::MetaModifier)
        text += QStringLiteral("⌘");
    return text + keyName(keyCode);
}

QString ShortcutsTool::status() const {
    if (!keysOffered())
        return QStringLiteral("No keys here · use quinble --action");
    // A binding the system did not give (another program holds its keys) does nothing: it is not counted.
    const qsizetype count = m_hotKeyIDs.size();
    return QString::number(count) + QStringLiteral(" active shortcut") + (count == 1 ? "" : "s");
}

void ShortcutsTool::setRecordingAction(const std::optional<QString>& id) {
    // Cleared before the early return, so modifiers left from an earlier recording cannot set off
    // a refusal in the next.
    m_heldModifiers = {};
    m_lonelyModifiers = {};
    // The same action with a refusal showing still goes on, to clear the refusal.
    if (id == m_recordingAction && !m_recordingRefusal)
        return;
    m_recordingAction = id;
    m_recordingRefusal.reset();
    emit changed();
}

void ShortcutsTool::setRecordingRefusal(const QString& refusal) {
    // Pressing the same refused key again changes nothing and so causes no new signal.
    if (m_recordingRefusal == refusal)
        return;
    m_recordingRefusal = refusal;
    emit changed();
}
