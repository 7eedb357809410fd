/*
 * Keeps the wanted hot keys in a map and has the desktop portal bind them asynchronously.
 * Installing subscribes to the press and release signals and requests a session; keys grabbed
 * before the session exists wait in the map. Each later change starts a zero-length timer whose
 * bind sends the whole map, with at most one request outstanding. The answer is compared with the
 * identifiers that were sent, and keys the portal left out are dropped and reported as refused.
 * Incoming signals reach the event sink only for this session and for keys still in the map.
 */
#include "platform/hotkeys/PortalHotKeyGrabber.h"

#include "platform/hotkeys/KeyTable.h"
#include "platform/portal/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of the portal's shortcut lists: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writing and reading must keep the same field order, since it defines the D-Bus signature
// (sa{sv}).
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template and must stand at global scope, which is why the unnamed
// namespace is closed and reopened around it.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

QString shortcutId(quint32 id) {
    return QStringLiteral("hotkey-%1").arg(id);
}

// The inverse of shortcutId: "hotkey-12" gives 12, while another prefix or a tail that is not a
// number gives nothing. The 7 is the length of the prefix.
std::optional<quint32> hotKeyId(const QString& shortcutId) {
    if (!shortcutId.startsWith(QLatin1String("hotkey-")))
        return std::nullopt;
    bool ok = false;
    const quint32 id = shortcutId.mid(7).toUInt(&ok);
    return ok ? std::optional(id) : std::nullopt;
}

// The XKB key name of a key of the table.
QString keyName(int qtKey) {
    // Qt numbers letters, digits and function keys consecutively, so their names can be computed.
    // Letters come out in lower case, as XKB names the unshifted key.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return QChar(u'a' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return QChar(u'0' + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    static const QHash<int, QString> names = {
        {Qt::Key_Left, "Left"},
        {Qt::Key_Right, "Right"},
        {Qt::Key_Up, "Up"},
        {Qt::Key_Down, "Down"},
        {Qt::Key_Return, "Return"},
        {Qt::Key_Space, "space"},
        {Qt::Key_Escape, "Escape"},
        {Qt::Key_Tab, "Tab"},
        {Qt::Key_Backspace, "BackSpace"},
        {Qt::Key_Delete, "Delete"},
        {Qt::Key_Home, "Home"},
        {Qt::Key_End, "End"},
        {Qt::Key_PageUp, "Page_Up"},
        {Qt::Key_PageDown, "Page_Down"},
        {Qt::Key_Minus, "minus"},
        {Qt::Key_Equal, "equal"},
        {Qt::Key_BracketLeft, "bracketleft"},
        {Qt::Key_BracketRight, "bracketright"},
        {Qt::Key_Semicolon, "semicolon"},
        {Qt::Key_Apostrophe, "apostrophe"},
        {Qt::Key_QuoteLeft, "grave"},
        {Qt::Key_Backslash, "backslash"},
        {Qt::Key_Comma, "comma"},
        {Qt::Key_Period, "period"},
        {Qt::Key_Slash, "slash"},
    };
    // A key without a name gives an empty string, which trigger treats as a key that cannot be
    // bound.
    return names.value(qtKey);
}

} // namespace

bool PortalHotKeyGrabber::available(const QDBusConnection& sessionBus) {
    return PortalRequest::offers(sessionBus, kInterface);
}

std::optional<QString> PortalHotKeyGrabber::trigger(quint32 keyCode, quint32 modifiers) {
    const std::optional<int> qtKey = KeyTable::qtKey(keyCode);
    if (!qtKey || keyName(*qtKey).isEmpty())
        return std::nullopt;
    QStringList parts;
    // The fixed order gives equal combinations equal text, which grab relies on to find
    // duplicates. Stored code 46 with modifiers 0x900 becomes "ALT+LOGO+m".
    if (modifiers & 0x1000)
        parts << QStringLiteral("CTRL");
    if (modifiers & 0x800)
        parts << QStringLiteral("ALT");
    if (modifiers & 0x200)
        parts << QStringLiteral("SHIFT");
    if (modifiers & 0x100)
        parts << QStringLiteral("LOGO");
    parts << keyName(*qtKey);
    return parts.join(u'+');
}

PortalHotKeyGrabber::PortalHotKeyGrabber(const QDBusConnection& sessionBus, QObject* parent)
    : QObject(parent)
    , m_bus(sessionBus) {
    // QtDBus can marshal the struct and its list only after both types are registered, so this
    // comes before any bind.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Registrations made in one go (those of start-up) are bound together.
    m_bindSoon.setSingleShot(true);
    // With a zero interval the timer fires once control is back in the event loop, and restarting
    // it while it is pending still leads to a single bind.
    m_bindSoon.setInterval(0);
    connect(&m_bindSoon, &QTimer::timeout, this, &PortalHotKeyGrabber::bind);
}

void PortalHotKeyGrabber::install(EventSink sink) {
    m_sink = std::move(sink);
    m_bus.connect(PortalRequest::service, PortalRequest::path, kInterface, QStringLiteral("Activated"), this,
                  SLOT(onActivated(QDBusMessage)));
    m_bus.connect(PortalRequest::service, PortalRequest::path, kInterface, QStringLiteral("Deactivated"),
                  this, SLOT(onDeactivated(QDBusMessage)));
    // The subscriptions come first, so they are in place before any shortcut can be bound.
    createSession();
}

void PortalHotKeyGrabber::watchRefusals(RefusalSink sink) {
    m_refusals = std::move(sink);
}

bool PortalHotKeyGrabber::grab(quint32 id, quint32 keyCode, quint32 modifiers) {
    const std::optional<QString> wanted = trigger(keyCode, modifiers);
    // A key the portal cannot name, or one this process already asked for, is refused at once.
    if (!wanted || std::find(m_triggers.cbegin(), m_triggers.cend(), *wanted) != m_triggers.cend())
        return false;
    // Returning true means only that the key will be requested; a refusal can still follow through
    // m_refusals.
    m_triggers.insert(id, *wanted);
    m_bindSoon.start();
    return true;
}

void PortalHotKeyGrabber::release(quint32 id) {
    // The portal gets the complete set each time, so a key is given up by binding again without
    // it. An unknown identifier causes no request.
    if (m_triggers.remove(id) > 0)
        m_bindSoon.start();
}

void PortalHotKeyGrabber::createSession() {
    // The counter is shared by all instances in the process, so each session request carries a
    // different token.
    static quint32 sessions = 0;
    const QVariantMap options = {
        {QStringLiteral("session_handle_token"), QStringLiteral("quinble_shortcuts%1").arg(++sessions)}};
    PortalRequest::call(
        m_bus, kInterface, QStringLiteral("CreateSession"), {}, options, this,
        [this](uint response, const QVariantMap& results) { sessionCreated(response, results); });
}

void PortalHotKeyGrabber::sessionCreated(uint response, const QVariantMap& results) {
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // Documented as a string; some portals send an object path.
    m_session = handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                    ? handle.value<QDBusObjectPath>().path()
                    : handle.toString();
    if (response != 0 || m_session.isEmpty()) {
        m_session.clear();
        // Without a session no key can be bound: every key asked for so far is refused.
        m_bindIds = m_triggers.keys();
        // A success without a usable handle is passed on as 2, so that bound takes its failure
        // path.
        bound(response == 0 ? 2 : response, {});
        return;
    }
    if (!m_triggers.isEmpty())
        bind();
}

void PortalHotKeyGrabber::bind() {
    if (m_session.isEmpty())
        return; // bound once the session exists
    // The change is only noted here; bound sends the then current set once the pending answer is
    // in.
    if (m_binding) {
        m_rebind = true;
        return;
    }
    QList<PortalShortcut> shortcuts;
    for (auto it = m_triggers.cbegin(); it != m_triggers.cend(); ++it)
        shortcuts.append(
            {shortcutId(it.key()),
             {{QStringLiteral("description"), QStringLiteral("Quinble shortcut %1").arg(it.key())},
              {QStringLiteral("preferred_trigger"), it.value()}}});
    // Remembers which keys this request contains. A key grabbed while the answer is awaited is not
    // among them, so its absence from the answer does not count as a refusal.
    m_bindIds = m_triggers.keys();
    m_rebind = false;
    m_binding = true;
    PortalRequest::call(
        m_bus, kInterface, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString()}, {},
        this, [this](uint response, const QVariantMap& results) { bound(response, results); });
}

void PortalHotKeyGrabber::bound(uint response, const QVariantMap& results) {
    // Cleared first, or the repeated bind at the end would only postpone itself again.
    m_binding = false;
    QSet<QString> boundIds;
    if (response == 0) {
        const auto shortcuts = qdbus_cast<QList<PortalShortcut>>(
            results.value(QStringLiteral("shortcuts")).value<QDBusArgument>());
        for (const PortalShortcut& shortcut : shortcuts)
            boundIds.insert(shortcut.id);
    }
    // The loop runs over a local list, so a refusal sink may call grab or release and change
    // m_triggers meanwhile.
    const QList<quint32> asked = std::exchange(m_bindIds, {});
    for (quint32 id : asked) {
        // If 1, 2 and 3 were sent, the portal returns only "hotkey-1" and 2 was released in the
        // meantime, then only 3 is refused. After a nonzero response boundIds is empty, so every
        // sent key still wanted is refused.
        if (boundIds.contains(shortcutId(id)) || !m_triggers.contains(id))
            continue;
        // Removed before the sink runs, so the sink can already grab the same combination again.
        m_triggers.remove(id);
        if (m_refusals)
            m_refusals(id);
    }
    if (m_rebind)
        bind();
}

void PortalHotKeyGrabber::onActivated(const QDBusMessage& signal) {
    forward(signal, true);
}

void PortalHotKeyGrabber::onDeactivated(const QDBusMessage& signal) {
    forward(signal, false);
}

// Arguments: the session, the shortcut id, a timestamp, options.
void PortalHotKeyGrabber::forward(const QDBusMessage& signal, bool down) {
    const QList<QVariant> arguments = signal.arguments();
    const std::optional<quint32> id = hotKeyId(arguments.value(1).toString());
    // Missing arguments read as empty values and fail these checks. The map lookup drops late
    // signals for keys already released.
    if (arguments.value(0).value<QDBusObjectPath>().path() != m_session || !id || !m_triggers.contains(*id) ||
        !m_sink)
        return;
    m_sink(*id, down);
}
