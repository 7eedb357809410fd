#pragma once

struct UpdateCheckOutcome;

// Tells the user what an update check found, in a message box that does not block the panel.
void showUpdateOutcomeDialog(const UpdateCheckOutcome& outcome);
