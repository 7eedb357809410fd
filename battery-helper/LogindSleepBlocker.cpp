/*
 * Takes an inhibitor from logind over D-Bus and owns it through the file descriptor that comes
 * back. hold() stores that descriptor and release() drops it, while isHeld() ignores the member
 * and searches logind's own list for the four strings that hold() sent. Every call blocks the
 * calling thread, for up to five seconds.
 */
#include "battery-helper/LogindSleepBlocker.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QThread>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kWhat = QStringLiteral("sleep:idle:handle-lid-switch");
const QString kWho = QStringLiteral("Quinble");
const QString kWhy = QStringLiteral("Keep the system awake, also with the lid closed");
const QString kMode = QStringLiteral("block");
constexpr int kCallTimeoutMs = 5000;

} // namespace

LogindSleepBlocker::LogindSleepBlocker(const QDBusConnection& bus)
    : m_bus(bus) {}

LogindSleepBlocker::~LogindSleepBlocker() = default;

bool LogindSleepBlocker::hold() {
    if (m_inhibitor.isValid())
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, "Inhibit");
    call << kWhat << kWho << kWhy << kMode;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // A reply whose first argument is not a descriptor leaves the member invalid, so hold() then
    // reports false and a later hold() asks again.
    m_inhibitor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    return m_inhibitor.isValid();
}

// The wait sleeps at most 40 times 25 ms, one second, plus the time of the calls; a query that
// gets no answer counts as not held and ends it.
void LogindSleepBlocker::release() {
    if (!m_inhibitor.isValid())
        return;
    m_inhibitor = QDBusUnixFileDescriptor();
    // logind drops the inhibitor when it notices the closed descriptor; wait briefly for that so
    // a read-back right after sees it gone.
    for (int i = 0; i < 40 && isHeld().value_or(false); ++i)
        QThread::msleep(25);
}

std::optional<bool> LogindSleepBlocker::isHeld() {
    const QDBusMessage reply =
        m_bus.call(QDBusMessage::createMethodCall(kService, kPath, kManager, "ListInhibitors"), QDBus::Block,
                   kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    bool found = false;
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // All six fields have to be read in this order to step through the structure, though only
        // the four strings decide the match.
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        found = found || (what == kWhat && who == kWho && why == kWhy && mode == kMode);
    }
    list.endArray();
    return found;
}
