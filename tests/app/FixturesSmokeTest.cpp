#include "support/PrivateBus.h"
#include "support/PulseAudioServer.h"

#include <gtest/gtest.h>

// The shared fixtures start and answer; every later test leans on them.
TEST(Fixtures, PulseAudioServerHasTheNullDevices) {
    PulseAudioServer server;
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(server.pactl({"list", "short", "sinks"}).contains("quinble_test_sink"));
    EXPECT_TRUE(server.pactl({"list", "short", "sources"}).contains("quinble_test_source"));
}

TEST(Fixtures, PrivateBusRunsLogindMock) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startTemplate("logind", "org.freedesktop.login1"));
}
