#pragma once

#include <QString>

// What one update check found.
struct UpdateCheckOutcome {
    enum class Kind { upToDate, updateAvailable, notInstalled, failed };

    Kind kind = Kind::failed;
    // The installed version when up to date, the new one when an update is available.
    QString version;
    // Why the check failed.
    QString detail;
};

// The message that tells the user the outcome.
QString updateCheckMessage(const UpdateCheckOutcome& outcome);
