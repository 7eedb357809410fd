#pragma once

#include "platform/relaunch/Relauncher.h"

// Starts this program again, detached, without the arguments it was given.
class ProcessRelauncher : public Relauncher {
public:
    bool startNewInstance() override;
    void quit() override;
};
