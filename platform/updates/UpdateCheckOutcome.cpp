/*
 * Turns the outcome of an update check into the sentence shown to the user, filling in the version
 * or the failure detail according to its kind.
 */
#include "platform/updates/UpdateCheckOutcome.h"

QString updateCheckMessage(const UpdateCheckOutcome& outcome) {
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::upToDate:
        return QStringLiteral("Quinble %1 is the newest version available.").arg(outcome.version);
    case UpdateCheckOutcome::Kind::updateAvailable:
        return QStringLiteral("Quinble %1 is available. Install it with your system’s software updater.")
            .arg(outcome.version);
    case UpdateCheckOutcome::Kind::notInstalled:
        return QStringLiteral("This copy of Quinble was not installed by the package manager, so it "
                              "cannot be updated from there.");
    // Leaves the switch for the shared return below, so a kind outside the enumerators also gets a
    // failure message.
    case UpdateCheckOutcome::Kind::failed:
        break;
    }
    return QStringLiteral("The update check failed: %1").arg(outcome.detail);
}
