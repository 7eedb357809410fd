#pragma once

#include "support/PulseAudioServer.h"

#include <gtest/gtest.h>

// A test suite that shares one private sound server, started before its first test and stopped
// after its last.
class PulseAudioSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static PulseAudioServer* server;
};
