#pragma once

#include "platform/apps/DesktopEntry.h"
#include "platform/apps/ProcessList.h"

// True when one of the processes belongs to the entry: its control group is the entry's app scope
// (or service), it was launched from the entry's file, it runs in the entry's Flatpak, or it runs
// the entry's program (by its executable, or as a script under an interpreter). An interpreter or
// launcher named as the program (`sh -c …`, `flatpak run …`) never matches by itself.
bool isApplicationRunning(const DesktopEntry& entry, const QList<UserProcess>& processes);
