/*
 * Holds the one definition of the TestPorts constructor and destructor.
 */
#include "support/TestPorts.h"

TestPorts::TestPorts() = default;
TestPorts::~TestPorts() = default;
