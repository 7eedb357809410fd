/*
 * Asks for one desktop file through a Qt file dialog and returns its path, or an empty string on
 * cancel.
 */
#include "platform/apps/FileDialogApplicationPicker.h"

#include <QFileDialog>

QString FileDialogApplicationPicker::pickDesktopFile(const QString& startFolder) {
    QFileDialog dialog(nullptr, QString(), startFolder, QStringLiteral("Applications (*.desktop)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // exec runs its own event loop until the user answers.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
