#pragma once

#include <QString>

// A file in the helper's own runtime folder that exists while a helper may hold the battery away from
// normal charging. It outlives a helper that is killed, so whoever comes next (a new helper, or the
// service manager's stop command) knows to give normal charging back.
class ChargeHoldNote {
public:
    // `folder` is "/run/quinble-battery-helper" except in tests; it is made 0700 on first write.
    explicit ChargeHoldNote(const QString& folder);

    // False when the folder is not a directory this user owns, or the note cannot be written.
    bool write();
    bool exists() const;
    bool remove();

private:
    bool ownFolder() const;

    QString m_folder;
    QString m_path;
};
