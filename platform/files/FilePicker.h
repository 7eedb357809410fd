#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

// Lets the user choose files to open.
class FilePicker {
public:
    virtual ~FilePicker() = default;

    // The chosen files' URLs in the order the chooser gives them; empty when the user cancelled.
    // `mimeTypes` limits what is offered: type names, where "image/*" stands for a whole family.
    // Modal: returns when the chooser closes.
    virtual QList<QUrl> pickFiles(const QStringList& mimeTypes) = 0;
};
