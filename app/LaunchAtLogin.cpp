/*
 * Reads the login item's state first and returns when it already matches, so a repeated call
 * neither rewrites the entry nor logs a failure.
 */
#include "app/LaunchAtLogin.h"

#include "core/FileLog.h"
#include "platform/login/LoginItems.h"

void setLaunchAtLogin(LoginItems& loginItems, bool enabled) {
    if (loginItems.isEnabled() == enabled)
        return;
    if (!loginItems.setEnabled(enabled))
        systemLog("Quinble",
                  QStringLiteral("Quinble: launch-at-login update failed: could not %1 the autostart entry")
                      .arg(enabled ? "write" : "remove"));
}
