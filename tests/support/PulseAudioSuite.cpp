/*
 * Allocates the suite's shared server; deleting it runs the destructor that stops the daemon.
 */
#include "support/PulseAudioSuite.h"

PulseAudioServer* PulseAudioSuite::server = nullptr;

void PulseAudioSuite::SetUpTestSuite() {
    server = new PulseAudioServer;
    ASSERT_TRUE(server->start());
}

void PulseAudioSuite::TearDownTestSuite() {
    delete server;
    server = nullptr;
}
