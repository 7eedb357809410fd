#pragma once

class AppState;
class QGuiApplication;

// Gives back what the tools hold in the system before the process ends: when the application quits
// (a termination signal quits the event loop too) and when the desktop session ends.
void restoreOnSessionEnd(QGuiApplication& app, AppState& state);
