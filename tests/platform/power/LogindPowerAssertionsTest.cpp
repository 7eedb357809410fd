/*
 * Checks the logind side of LogindPowerAssertions, together with the older screen saver service on
 * the session bus. A display hold must show up as an "idle" inhibitor plus a screen saver Inhibit,
 * a system hold as a "sleep" inhibitor alone. What logind holds is read from its own inhibitor
 * list, what the screen saver was told from the mock's call record. Both mocks are shared by the
 * suite, so a hold left behind by one test would show in the next one's list.
 */
#include "platform/power/LogindPowerAssertions.h"
#include "support/DBusMockReplies.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"

#include <gtest/gtest.h>

using namespace DBusMockReplies;

namespace {

const QString kScreenSaver = "org.freedesktop.ScreenSaver";
const QString kScreenSaverPath = "/org/freedesktop/ScreenSaver";

// The buses and mocks start once for the suite; every test releases what it holds.
class LogindPowerAssertionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new PrivateBus(PrivateBus::Role::session);
        system = new PrivateBus(PrivateBus::Role::system);
        // Buses first, then the mocks on them. If one step fails, ready stays false and each test
        // fails in SetUp.
        ready = session->start() && system->start() &&
                system->startTemplate("logind", "org.freedesktop.login1") &&
                session->startMock(kScreenSaver, kScreenSaverPath, kScreenSaver);
        if (!ready)
            return;
        // The fixed cookie 7 lets the tests recognise this hold when UnInhibit gives it back.
        session->mockCall(kScreenSaver, kScreenSaverPath, "AddMethod", {"", "Inhibit", "ss", "u", "ret = 7"});
        session->mockCall(kScreenSaver, kScreenSaverPath, "AddMethod", {"", "UnInhibit", "u", "", ""});
    }
    static void TearDownTestSuite() {
        delete system;
        delete session;
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        session->mockCall(kScreenSaver, kScreenSaverPath, "ClearCalls", {});
    }
    QList<QVariantList> screenSaverCalls(const QString& method) {
        return methodCalls(session->mockCall(kScreenSaver, kScreenSaverPath, "GetMethodCalls", {method}));
    }
    // Asks logind afresh on each call, so it can be polled while an inhibitor is going away.
    QStringList inhibited() {
        QStringList what;
        for (const Inhibitor& inhibitor : listInhibitors(system->connection()))
            what.append(inhibitor.what);
        return what;
    }

    static inline PrivateBus* session = nullptr;
    static inline PrivateBus* system = nullptr;
    static inline bool ready = false;
};

} // namespace

TEST_F(LogindPowerAssertionsTest, DisplayHoldInhibitsIdleAndTheScreenSaverUntilReleased) {
    LogindPowerAssertions assertions(system->connection(), session->connection());
    const quint32 id = assertions.create(true, "Quinble — Keep Awake");
    ASSERT_NE(id, 0u);

    const QList<Inhibitor> held = listInhibitors(system->connection());
    // Asserted, not expected, because the lines below index the first entry.
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].what, "idle");
    EXPECT_EQ(held[0].who, "Quinble — Keep Awake");
    EXPECT_EQ(held[0].mode, "block");
    // The screen saver gets the application name and the reason, whereas logind is given the
    // reason as "who".
    EXPECT_EQ(screenSaverCalls("Inhibit"), (QList<QVariantList>{{"Quinble", "Quinble — Keep Awake"}}));

    assertions.release(id);
    // A logind inhibitor lasts until its file descriptor is closed, and the list follows the
    // closing with a delay. Hence the polling instead of a single look.
    EXPECT_TRUE(eventually([&] { return inhibited().isEmpty(); }));
    EXPECT_EQ(screenSaverCalls("UnInhibit"), (QList<QVariantList>{{7u}}));
}

TEST_F(LogindPowerAssertionsTest, SystemHoldInhibitsSleepWithoutTheScreenSaver) {
    LogindPowerAssertions assertions(system->connection(), session->connection());
    const quint32 id = assertions.create(false, "Quinble — Keep Awake");
    ASSERT_NE(id, 0u);
    // Comparing the whole list shows that a system hold adds "sleep" and no "idle" beside it.
    EXPECT_EQ(inhibited(), QStringList{"sleep"});
    EXPECT_TRUE(screenSaverCalls("Inhibit").isEmpty());

    assertions.release(id);
    EXPECT_TRUE(eventually([&] { return inhibited().isEmpty(); }));
    // No cookie was taken, so none may be given back.
    EXPECT_TRUE(screenSaverCalls("UnInhibit").isEmpty());
}

TEST_F(LogindPowerAssertionsTest, HoldsWithoutAScreenSaverAndEndsWithTheAdapter) {
    {
        // The system bus has no screen saver on it.
        LogindPowerAssertions assertions(system->connection(), system->connection());
        // The failed screen saver call must not fail the hold: logind's idle inhibitor is enough
        // for a nonzero id.
        EXPECT_NE(assertions.create(true, "Quinble — Keep Awake"), 0u);
        EXPECT_EQ(inhibited(), QStringList{"idle"});
    }
    // The adapter went out of scope without a release, so its destructor must have let go of the
    // inhibitor.
    EXPECT_TRUE(eventually([&] { return inhibited().isEmpty(); }));
}

TEST_F(LogindPowerAssertionsTest, RefusesTheHoldWithoutLogind) {
    // The session bus has no logind on it.
    LogindPowerAssertions assertions(session->connection(), session->connection());
    // 0 is the value for "no hold". The screen saver mock does run on this bus, but a system hold
    // does not ask it, so nothing takes the hold here.
    EXPECT_EQ(assertions.create(false, "Quinble — Keep Awake"), 0u);
    assertions.release(1); // unknown: nothing happens
}
