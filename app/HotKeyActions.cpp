/*
 * Builds the action names from the shortcut ids and the snap zones, and turns a snap name back
 * into its zone.
 */
#include "app/HotKeyActions.h"

#include "tools/windows/ShortcutAction.h"

namespace {

const QString kSnapPrefix = QStringLiteral("snap.");

} // namespace

namespace HotKeyActions {

QStringList names() {
    QStringList result;
    for (const ShortcutAction& action : ShortcutAction::all())
        result.append(action.id);
    for (WindowManager::Zone zone : WindowManager::allZones())
        result.append(kSnapPrefix + WindowManager::rawValue(zone));
    return result;
}

bool exists(const QString& name) {
    return names().contains(name);
}

std::optional<WindowManager::Zone> snapZone(const QString& name) {
    if (!name.startsWith(kSnapPrefix))
        return std::nullopt;
    // Cuts the five characters of "snap." and looks up the rest, so "snap.x" asks for the raw
    // value "x".
    return WindowManager::zoneFromRaw(name.mid(kSnapPrefix.size()));
}

QString command(const QString& name) {
    return QStringLiteral("quinble --action ") + name;
}

} // namespace HotKeyActions
