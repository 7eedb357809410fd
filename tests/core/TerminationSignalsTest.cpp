#include "core/TerminationSignals.h"
#include "support/Eventually.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

class TerminationSignalsTest : public ::testing::TestWithParam<int> {};

// Each signal comes back as one call from the event loop, and the listener stays armed.
TEST_P(TerminationSignalsTest, ASignalBecomesOneCallFromTheEventLoop) {
    int calls = 0;
    TerminationSignals listener([&calls] { ++calls; });
    ASSERT_TRUE(listener.isListening());
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
        EXPECT_EQ(calls, round - 1); // nothing runs inside the handler
        EXPECT_TRUE(eventually([&] { return calls == round; }, std::chrono::seconds(2)));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(TerminationSignals, OnlyOneListenerAndTheOldHandlingComesBack) {
    struct sigaction before = {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        TerminationSignals first([] {});
        TerminationSignals second([] {});
        EXPECT_TRUE(first.isListening());
        EXPECT_FALSE(second.isListening());
    }
    struct sigaction after = {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A child started while the application listens must still end on SIGTERM: the signals are caught,
// never blocked, and a caught signal's handling is reset by exec.
TEST(TerminationSignals, ChildrenStillEndOnTerm) {
    TerminationSignals listener([] {});
    QProcess child;
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted(5000));
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(3000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
}

} // namespace
