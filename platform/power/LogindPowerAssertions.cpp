/*
 * Keeps the computer awake through up to three holds at once: a logind inhibitor, the desktop's
 * own hold and, when the display must stay on, a screen saver inhibition. create gathers them
 * under one id in m_holds and release ends them together; the destructor releases what is left.
 * The logind hold lasts as long as its file descriptor stays open, while the other two must be
 * given back by a call. The D-Bus calls block, each for up to kCallTimeoutMs.
 */
#include "platform/power/LogindPowerAssertions.h"

#include <QDBusMessage>

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kApplicationName = QStringLiteral("Quinble");
const QString kWhy = QStringLiteral("Keep awake is on");
constexpr int kCallTimeoutMs = 3000;

} // namespace

// The session bus is copied for one member and moved into the other. Members are initialised in
// the order of their declaration, so m_sessionBus has to be declared before m_desktop.
LogindPowerAssertions::LogindPowerAssertions(QDBusConnection systemBus, QDBusConnection sessionBus)
    : m_systemBus(std::move(systemBus))
    , m_sessionBus(sessionBus)
    , m_desktop(std::move(sessionBus)) {}

LogindPowerAssertions::~LogindPowerAssertions() {
    // release erases the entry, so the first one is looked up afresh each time instead of stepping
    // an iterator that has become invalid.
    while (!m_holds.empty())
        release(m_holds.begin()->first);
}

quint32 LogindPowerAssertions::create(bool preventDisplaySleep, const QString& name) {
    // Both holds are asked for, not one as a fallback for the other: the desktop may suspend an
    // idle session in spite of the logind inhibitor.
    Hold hold{inhibit(preventDisplaySleep ? QStringLiteral("idle") : QStringLiteral("sleep"), name),
              m_desktop.inhibit(preventDisplaySleep, name), std::nullopt};
    // One of the two is enough. 0 is the answer for failure, given before the screen saver is
    // asked, so nothing is left to undo.
    if (!hold.inhibitor && !hold.desktop)
        return 0;
    // Without a screen saver service the logind hold still keeps the session from going idle.
    if (preventDisplaySleep)
        hold.screenSaverCookie = inhibitScreenSaver(name);
    const quint32 id = m_nextId++;
    m_holds.emplace(id, std::move(hold));
    return id;
}

void LogindPowerAssertions::release(quint32 id) {
    auto it = m_holds.find(id);
    // An unknown id, or one already released, is ignored.
    if (it == m_holds.end())
        return;
    // Copied out first, because erasing the entry destroys the hold that they belong to.
    const std::optional<quint32> cookie = it->second.screenSaverCookie;
    const std::optional<DesktopInhibitor::Hold> desktop = it->second.desktop;
    m_holds.erase(it); // drops the last copy of the descriptor, which ends the inhibitor
    if (desktop)
        m_desktop.uninhibit(*desktop);
    if (cookie)
        uninhibitScreenSaver(*cookie);
}

std::optional<QDBusUnixFileDescriptor> LogindPowerAssertions::inhibit(const QString& what,
                                                                      const QString& who) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    // In "block" mode the inhibitor holds for as long as the descriptor is open; logind's "delay"
    // mode would only put the sleep off for a short time.
    call.setArguments({what, who, kWhy, QStringLiteral("block")});
    const QDBusMessage reply = m_systemBus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // QDBusUnixFileDescriptor holds its own duplicate of the descriptor, shared among its copies,
    // so it stays open after the reply is gone.
    const auto fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!fd.isValid())
        return std::nullopt;
    return fd;
}

std::optional<quint32> LogindPowerAssertions::inhibitScreenSaver(const QString& reason) {
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                       kScreenSaverService, QStringLiteral("Inhibit"));
    call.setArguments({kApplicationName, reason});
    const QDBusMessage reply = m_sessionBus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint32 cookie = reply.arguments().constFirst().toUInt(&ok);
    // Only a number counts as a cookie; otherwise there is none, and release then skips the screen
    // saver.
    return ok ? std::optional<quint32>(cookie) : std::nullopt;
}

void LogindPowerAssertions::uninhibitScreenSaver(quint32 cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                       kScreenSaverService, QStringLiteral("UnInhibit"));
    // The cookie goes back as the unsigned 32-bit number it came as, and the reply is not checked.
    call.setArguments({cookie});
    m_sessionBus.call(call, QDBus::Block, kCallTimeoutMs);
}
