#pragma once

#include "tools/windows/WindowManager.h"

#include <QString>
#include <QStringList>

#include <optional>

// The hot-key actions by name, for a desktop whose own keyboard settings run them as a command
// (`quinble --action NAME`) when the application cannot hold global keys: the six shortcut actions
// by their ids, then each window-snap zone as "snap." and the zone's raw value.
namespace HotKeyActions {

QStringList names();
bool exists(const QString& name);
// The zone a snap action's name stands for; none for any other name.
std::optional<WindowManager::Zone> snapZone(const QString& name);
// The command line that runs the action in the running instance: "quinble --action keepAwake".
QString command(const QString& name);

} // namespace HotKeyActions
