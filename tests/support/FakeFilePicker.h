#pragma once

#include "platform/files/FilePicker.h"

// Answers with prepared files (empty: the user cancelled) and remembers the types it was asked for.
class FakeFilePicker : public FilePicker {
public:
    QList<QUrl> pickFiles(const QStringList& mimeTypes) override {
        ++calls;
        lastMimeTypes = mimeTypes;
        return answer;
    }

    QList<QUrl> answer;
    QStringList lastMimeTypes;
    int calls = 0;
};
