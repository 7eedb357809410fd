/*
 * Checks which desktop service LogindPowerAssertions asks to keep the machine awake, and that the
 * hold is given back to that same service. Each hold takes the same way: create returns a nonzero
 * id, a mock on a private session bus records the Inhibit call, and release or the adapter's
 * destructor leads to Close or Uninhibit. The buses and mocks are started once for the suite and
 * outlive the single tests, so their recorded calls have to be cleared before counts can be
 * compared. The tests read those records back through calls().
 */
#include "platform/power/LogindPowerAssertions.h"
#include "support/DBusMockReplies.h"
#include "support/PrivateBus.h"

#include <QDBusObjectPath>

#include <gtest/gtest.h>

using namespace DBusMockReplies;

namespace {

const QString kPortal = "org.freedesktop.portal.Desktop";
const QString kPortalPath = "/org/freedesktop/portal/desktop";
const QString kPortalInhibit = "org.freedesktop.portal.Inhibit";
const QString kSession = "org.gnome.SessionManager";
const QString kSessionPath = "/org/gnome/SessionManager";
const QString kName = "Quinble — Keep Awake";

// The portal's Inhibit answers with a request object of its own, which Close ends.
const QString kPortalInhibitCode =
    "path = '/org/freedesktop/portal/desktop/request/1_1/' + args[2]['handle_token']\n"
    "self.AddObject(path, 'org.freedesktop.portal.Request', {}, "
    "[('Close', '', '', '')])\n"
    "ret = dbus.ObjectPath(path)";

// Two desktops' session buses: one where the portal runs beside GNOME's session manager, one with
// the session manager alone; logind on a bus of its own.
class DesktopInhibitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        withPortal = new PrivateBus(PrivateBus::Role::session);
        sessionOnly = new PrivateBus(PrivateBus::Role::session);
        system = new PrivateBus(PrivateBus::Role::system);
        // The chain stops at the first failure, and its order matters: a bus has to run before a
        // template or mock can be started on it. A false result is kept in ready, so SetUp fails
        // each test instead of calling mocks that are not there.
        ready = withPortal->start() && sessionOnly->start() && system->start() &&
                system->startTemplate("logind", "org.freedesktop.login1") &&
                withPortal->startMock(kPortal, kPortalPath, kPortalInhibit) &&
                withPortal->startMock(kSession, kSessionPath, kSession) &&
                sessionOnly->startMock(kSession, kSessionPath, kSession);
        if (!ready)
            return;
        // The signature mirrors the portal's Inhibit: window, flags and an options map go in, an
        // object path comes out. The empty interface name makes the mock use its main interface.
        withPortal->mockCall(kPortal, kPortalPath, "AddMethod",
                             {"", "Inhibit", "sua{sv}", "o", kPortalInhibitCode});
        for (PrivateBus* bus : {withPortal, sessionOnly}) {
            // The fixed 42 stands for the session manager's cookie, so a later Uninhibit can be
            // matched to this Inhibit.
            bus->mockCall(kSession, kSessionPath, "AddMethod", {"", "Inhibit", "susu", "u", "ret = 42"});
            bus->mockCall(kSession, kSessionPath, "AddMethod", {"", "Uninhibit", "u", "", ""});
        }
    }
    static void TearDownTestSuite() {
        delete system;
        delete sessionOnly;
        delete withPortal;
    }
    // A failed assertion returns from SetUp before the mocks are touched. Clearing the records
    // lets each test count calls from zero.
    void SetUp() override {
        ASSERT_TRUE(ready);
        withPortal->mockCall(kPortal, kPortalPath, "ClearCalls", {});
        for (PrivateBus* bus : {withPortal, sessionOnly})
            bus->mockCall(kSession, kSessionPath, "ClearCalls", {});
    }

    // Asks the mock itself what it has recorded for one method at one object path. The result
    // holds one argument list per call, so [0][1] is the second argument of the first call.
    static QList<QVariantList> calls(PrivateBus& bus, const QString& service, const QString& path,
                                     const QString& method) {
        return methodCalls(bus.mockCall(service, path, "GetMethodCalls", {method}));
    }

    // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object, while
    // every test gets a fixture of its own.
    static inline PrivateBus* withPortal = nullptr;
    static inline PrivateBus* sessionOnly = nullptr;
    static inline PrivateBus* system = nullptr;
    static inline bool ready = false;
};

TEST_F(DesktopInhibitorTest, ThePortalTakesTheHoldWhereItRunsAndCloseReleasesIt) {
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "display" : "system");
        LogindPowerAssertions assertions(system->connection(), withPortal->connection());
        const quint32 id = assertions.create(display, kName);
        ASSERT_NE(id, 0u);

        const QList<QVariantList> inhibits = calls(*withPortal, kPortal, kPortalPath, "Inhibit");
        ASSERT_EQ(inhibits.size(), 1);
        EXPECT_EQ(inhibits[0][0].toString(), "");
        // The flags are a bit mask: a display hold sends 4 | 8 = 12, a system hold sends 4 alone.
        EXPECT_EQ(inhibits[0][1].toUInt(), display ? 4u | 8u : 4u); // suspend, and idle for the display
        // The nested a{sv} map arrives still marshalled, so it has to be unpacked with qdbus_cast
        // before its keys can be read.
        const QVariantMap options = qdbus_cast<QVariantMap>(inhibits[0][2]);
        EXPECT_EQ(options.value("reason").toString(), kName);
        // The mock builds the request's path from the caller's handle_token, so the same path can
        // be rebuilt here to find the object that Close must reach.
        const QString handle =
            "/org/freedesktop/portal/desktop/request/1_1/" + options.value("handle_token").toString();
        // The session manager runs on this bus too, and must not be given a second hold beside the
        // portal's.
        EXPECT_TRUE(calls(*withPortal, kSession, kSessionPath, "Inhibit").isEmpty());

        // Checked before the release as well, so that the single Close below can only come from
        // release.
        EXPECT_TRUE(calls(*withPortal, kPortal, handle, "Close").isEmpty());
        assertions.release(id);
        EXPECT_EQ(calls(*withPortal, kPortal, handle, "Close").size(), 1);
        // The next round expects exactly one Inhibit, so this round's call must be gone.
        withPortal->mockCall(kPortal, kPortalPath, "ClearCalls", {});
    }
}

TEST_F(DesktopInhibitorTest, WithoutThePortalGnomesSessionManagerTakesTheHold) {
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "display" : "system");
        LogindPowerAssertions assertions(system->connection(), sessionOnly->connection());
        const quint32 id = assertions.create(display, kName);
        ASSERT_NE(id, 0u);
        // The arguments are application name, window id (0 for none), reason and flags. Comparing
        // the whole list also proves that Inhibit was called just once.
        EXPECT_EQ(calls(*sessionOnly, kSession, kSessionPath, "Inhibit"),
                  (QList<QVariantList>{{"Quinble", 0u, kName, display ? 4u | 8u : 4u}}));

        assertions.release(id);
        // The cookie handed back must be the 42 that the mock's Inhibit returned.
        EXPECT_EQ(calls(*sessionOnly, kSession, kSessionPath, "Uninhibit"), (QList<QVariantList>{{42u}}));
        sessionOnly->mockCall(kSession, kSessionPath, "ClearCalls", {});
    }
}

// The same bus is passed for both roles, so the logind call finds no service while the session
// manager still answers. The nonzero id shows that one successful hold is enough for create to
// succeed.
TEST_F(DesktopInhibitorTest, TheDesktopsHoldStandsWhenLogindRefusesAndEndsWithTheAdapter) {
    {
        // No logind on the session bus.
        LogindPowerAssertions assertions(sessionOnly->connection(), sessionOnly->connection());
        EXPECT_NE(assertions.create(false, kName), 0u);
    }
    // Read after the inner scope has closed: no release was called, so the destructor must have
    // returned the cookie.
    EXPECT_EQ(calls(*sessionOnly, kSession, kSessionPath, "Uninhibit"), (QList<QVariantList>{{42u}}));
}

} // namespace
