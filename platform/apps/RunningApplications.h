#pragma once

#include "platform/apps/DesktopEntry.h"
#include "platform/apps/ProcessList.h"

// True when one of the processes runs the entry's program: the process's executable is that program,
// its first argument names it, or an interpreter runs it as a script.
bool isApplicationRunning(const DesktopEntry& entry, const QList<UserProcess>& processes);
