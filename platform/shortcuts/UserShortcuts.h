#pragma once

#include <QString>
#include <QStringList>

// The user's own shortcuts: small programs the user keeps for the application to run by name.
class UserShortcuts {
public:
    virtual ~UserShortcuts() = default;
    // Starts the shortcut and returns at once; false when it could not be started.
    virtual bool runShortcut(const QString& name) = 0;
    // The names runShortcut accepts, in name order.
    virtual QStringList listShortcuts() const = 0;
    // Shows where the user keeps them in the file manager, creating the place first when needed.
    virtual void openFolder() = 0;
};
