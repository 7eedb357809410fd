#pragma once

#include <QtGlobal>

// Detached children are reaped by pid 1, which can be slow here: a zombie counts as ended.
bool isRunning(qint64 pid);
// SIGTERM, then waits up to a second for the process to end.
void stopProcess(qint64 pid);
