#pragma once

class QString;

// How an engine in a module reports: the application's own log call, passed in because the module
// has no log of its own.
using EngineLog = void (*)(const QString& message, const QString& level);
