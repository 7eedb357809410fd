#pragma once

#include "platform/files/FilePicker.h"

// A modal file dialog that accepts several existing files of the given types.
class FileDialogFilePicker : public FilePicker {
public:
    QList<QUrl> pickFiles(const QStringList& mimeTypes) override;

    // The dialog's name filter: every file-name pattern of the types (and of the families' members).
    static QString nameFilter(const QStringList& mimeTypes);
};
