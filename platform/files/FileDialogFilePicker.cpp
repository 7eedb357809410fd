/*
 * Builds a file-name filter from MIME types and shows it in a modal open dialog, returning the
 * selected URLs or an empty list on cancel.
 */
#include "platform/files/FileDialogFilePicker.h"

#include <QFileDialog>
#include <QMimeDatabase>

namespace {

bool offered(const QMimeType& type, const QStringList& mimeTypes) {
    for (const QString& wanted : mimeTypes) {
        const bool family = wanted.endsWith(QLatin1String("/*"));
        if (family ? type.name().startsWith(wanted.chopped(1)) : type.inherits(wanted))
            return true;
    }
    return false;
}

} // namespace

QString FileDialogFilePicker::nameFilter(const QStringList& mimeTypes) {
    QStringList patterns;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        if (offered(type, mimeTypes))
            patterns.append(type.globPatterns());
    }
    // Different MIME types can share a pattern, and sorting makes the text independent of the
    // database's order.
    patterns.removeDuplicates();
    patterns.sort();
    return QStringLiteral("Supported files (%1)").arg(patterns.join(' '));
}

QList<QUrl> FileDialogFilePicker::pickFiles(const QStringList& mimeTypes) {
    QFileDialog dialog(nullptr, QString(), QString(), nameFilter(mimeTypes));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls();
}
