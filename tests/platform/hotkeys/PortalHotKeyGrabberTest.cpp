/*
 * Tests global shortcuts obtained from the desktop portal, with a mock portal on a private session
 * bus in place of the user's desktop. A HotKeyCenter registers keys through a PortalHotKeyGrabber,
 * the mock is ordered to bind, refuse or activate them, and the actions that run are collected in
 * one list. Registration returns before the portal has answered, so the tests spin the event loop
 * until a binding, an event or a refusal arrives. The last tests check which grabber a Wayland
 * session gets with and without a portal.
 */
#include "platform/hotkeys/PortalHotKeyGrabber.h"
#include "app/HotKeyCenter.h"
#include "core/FileLog.h"
#include "platform/hotkeys/SessionHotKeyGrabber.h"
#include "support/MockDesktopPortal.h"
#include "support/PrivateBus.h"
#include "support/TempLogFolder.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kM = 46;
constexpr quint32 kF1 = 122;
constexpr quint32 kK = 40;
// 0x1000 is Control and 0x800 is Option (Alt), so the sum 0x1800 yields "CTRL+ALT" in a trigger.
constexpr quint32 kControlOption = 0x1800;
constexpr quint32 kCommandShift = 0x300;

// The log's lines so far.
QStringList logLines() {
    // Drained before reading so that lines still queued are in the file. A log that cannot be
    // opened counts as no lines, which is what a test without failures expects.
    FileLog::shared().drain();
    QFile log(FileLog::shared().logPath());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Global shortcuts through a mock desktop portal on a private session bus.
class PortalHotKeys : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(logs.folder());
        ASSERT_TRUE(bus.start());
    }

    // Not part of SetUp, because some tests need the bus without a portal on it. Orders such as
    // "Refuse" can be given only after this.
    void startPortal() {
        QString error;
        ASSERT_TRUE(portal.start(MockDesktopPortal::Offers::everything, &error))
            << "the mock portal did not start: " << error.toStdString();
    }

    QDBusMessage portalCall(const QString& method, const QList<QVariant>& arguments = {}) {
        return portal.order(method, arguments);
    }

    // What the portal bound last: "id trigger" each.
    QStringList bound() {
        const QDBusMessage reply = portalCall("Bound");
        QStringList pairs;
        if (reply.type() != QDBusMessage::ReplyMessage)
            return pairs;
        // The reply's first argument is an array of structures holding two strings. QDBusArgument
        // is read in sequence, so each begin call needs its matching end call before the next
        // element.
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString id;
            QString trigger;
            list.beginStructure();
            list >> id >> trigger;
            list.endStructure();
            pairs << id + ' ' + trigger;
        }
        list.endArray();
        // Sorted so that comparisons do not depend on the order in which the portal lists its
        // shortcuts.
        pairs.sort();
        return pairs;
    }

    // Registers a key whose actions append "<name> down" and "<name> up" to events. Returns the
    // center's identifier, or 0 when the key is refused at once; a later refusal by the portal
    // comes as a signal instead.
    quint32 record(HotKeyCenter& center, quint32 keyCode, quint32 modifiers, const QString& name) {
        return center.registerHotKey(
            keyCode, modifiers, [this, name] { events << name + " down"; },
            [this, name] { events << name + " up"; });
    }

    TempLogFolder logs;
    // Declared before the portal that is built on it, so the bus is constructed first and
    // destroyed last.
    PrivateBus bus{PrivateBus::Role::session};
    MockDesktopPortal portal{bus};
    QStringList events;
};

} // namespace

TEST(PortalTrigger, NamesModifiersAndKeysAsThePortalReadsThem) {
    const std::tuple<quint32, quint32, const char*> cases[] = {
        {kM, kControlOption, "CTRL+ALT+m"},
        {kF1, kCommandShift, "SHIFT+LOGO+F1"},
        {49, 0x1000, "CTRL+space"},
        {116, 0x800, "ALT+Page_Up"},
    };
    for (const auto& [keyCode, modifiers, trigger] : cases)
        EXPECT_EQ(PortalHotKeyGrabber::trigger(keyCode, modifiers), QString(trigger)) << trigger;
    // A key code without a name gives no trigger at all, not one made of modifiers alone.
    EXPECT_EQ(PortalHotKeyGrabber::trigger(255, kControlOption), std::nullopt);
}

TEST_F(PortalHotKeys, BindsTheKeysAndRunsPressAndReleaseActions) {
    startPortal();
    ASSERT_TRUE(PortalHotKeyGrabber::available(bus.connection()));
    PortalHotKeyGrabber grabber(bus.connection());
    HotKeyCenter center(grabber);
    EXPECT_EQ(record(center, kM, kControlOption, "mute"), 1u);
    EXPECT_EQ(record(center, kF1, kCommandShift, "notes"), 2u);
    // The identifiers above are handed out before the portal has bound anything, so both bindings
    // are awaited before they are compared or activated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bound().size() == 2; }, 10000));
    EXPECT_EQ(bound(), (QStringList{"hotkey-1 CTRL+ALT+m", "hotkey-2 SHIFT+LOGO+F1"}));

    portalCall("Activate", {"hotkey-2"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 1; }, 5000));
    portalCall("Deactivate", {"hotkey-2"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 5000));
    EXPECT_EQ(events, (QStringList{"notes down", "notes up"}));

    // A dropped key is bound no more and its events do nothing.
    center.drop(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bound().size() == 1; }, 10000));
    portalCall("Activate", {"hotkey-1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 3; }, 5000));
    EXPECT_EQ(events.last(), "mute down");
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(PortalHotKeys, AKeyThePortalDoesNotBindIsRefusedAndLogged) {
    startPortal();
    // Ordered before any key is registered, so that the mock already refuses the second identifier
    // when the bind request comes.
    portalCall("Refuse", {QStringList{"hotkey-2"}});
    PortalHotKeyGrabber grabber(bus.connection());
    HotKeyCenter center(grabber);
    QSignalSpy refused(&center, &HotKeyCenter::registrationRefused);
    record(center, kM, kControlOption, "mute");
    // Still returns 2: the portal's refusal is not known yet and follows through
    // registrationRefused.
    EXPECT_EQ(record(center, kK, kControlOption, "awake"), 2u);
    // The same combination twice in one process is refused at once.
    EXPECT_EQ(record(center, kM, kControlOption, "again"), 0u);

    ASSERT_TRUE(refused.wait(10000));
    EXPECT_EQ(refused.at(0).at(0).toUInt(), 2u);
    EXPECT_TRUE(center.isRegistered(1));
    EXPECT_FALSE(center.isRegistered(2));
    const QStringList lines = logLines();
    // The first line belongs to the repeated Ctrl+Alt+M, refused at once; the second to
    // Ctrl+Alt+K, refused once the portal answered.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(
        "[ERROR] Hotkey registration failed (Ctrl+Alt+K) — likely already taken by another app"))
        << lines[1].toStdString();
}

TEST_F(PortalHotKeys, APortalThatTurnsTheBindDownRefusesEveryKey) {
    startPortal();
    portalCall("DenyAll");
    PortalHotKeyGrabber grabber(bus.connection());
    HotKeyCenter center(grabber);
    QSignalSpy refused(&center, &HotKeyCenter::registrationRefused);
    record(center, kM, kControlOption, "mute");
    record(center, kK, kControlOption, "awake");
    // Each key brings its own signal, so the count is awaited; waiting for one signal could return
    // after the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.size() == 2; }, 10000));
    EXPECT_FALSE(center.isRegistered(1));
    EXPECT_FALSE(center.isRegistered(2));
    EXPECT_EQ(logLines().size(), 2);
}

TEST_F(PortalHotKeys, AWaylandSessionWithoutThePortalRefusesEveryKey) {
    // Either variable alone is enough to mark a Wayland session.
    const std::pair<const char*, const char*> sessions[] = {{"WAYLAND_DISPLAY", "wayland-0"},
                                                            {"XDG_SESSION_TYPE", "wayland"}};
    for (const auto& [name, value] : sessions) {
        QProcessEnvironment env;
        env.insert(name, value);
        EXPECT_TRUE(isWaylandSession(env)) << name;
        // Even where Qt runs on XWayland.
        const std::unique_ptr<HotKeyGrabber> grabber = makeSessionHotKeyGrabber(env, "xcb", bus.connection());
        HotKeyCenter center(*grabber);
        EXPECT_EQ(record(center, kM, kControlOption, "mute"), 0u) << name;
    }
    QProcessEnvironment x11;
    x11.insert("XDG_SESSION_TYPE", "x11");
    EXPECT_FALSE(isWaylandSession(x11));
    // One line for each of the two refused registrations in the loop.
    EXPECT_EQ(logLines().size(), 2);
}

TEST_F(PortalHotKeys, AWaylandSessionWithThePortalUsesIt) {
    startPortal();
    QProcessEnvironment env;
    env.insert("XDG_SESSION_TYPE", "wayland");
    const std::unique_ptr<HotKeyGrabber> grabber = makeSessionHotKeyGrabber(env, "xcb", bus.connection());
    ASSERT_NE(dynamic_cast<PortalHotKeyGrabber*>(grabber.get()), nullptr);
}
