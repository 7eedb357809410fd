#pragma once

#include <QString>

// A file in the helper's own runtime folder that exists while a helper may hold the battery away from
// normal charging. It outlives a helper that is killed, so whoever comes next (a new helper, the
// service manager's stop command, or the package's removal once the helper's program is gone) knows to
// give normal charging back. It holds the helper's pid, then the battery's sysfs folder.
class ChargeHoldNote {
public:
    // `folder` is "/run/quinble-battery-helper" except in tests; it is made 0700 on first write.
    explicit ChargeHoldNote(const QString& folder);

    // False when the folder is not a directory this user owns, or the note cannot be written.
    bool write(const QString& batteryFolder);
    bool exists() const;
    bool remove();

private:
    bool ownFolder() const;

    QString m_folder;
    QString m_path;
};
