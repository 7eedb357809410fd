#include "platform/updates/UpdateOutcomeDialog.h"

#include "platform/updates/UpdateCheckOutcome.h"

#include <QMessageBox>

void showUpdateOutcomeDialog(const UpdateCheckOutcome& outcome) {
    const bool failed = outcome.kind == UpdateCheckOutcome::Kind::failed;
    auto* box = new QMessageBox(failed ? QMessageBox::Warning : QMessageBox::Information,
                                QStringLiteral("Software Update"), QString(), QMessageBox::Ok);
    // Versions and error details come from the package manager: shown as plain text.
    box->setTextFormat(Qt::PlainText);
    box->setText(updateCheckMessage(outcome));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}
