#pragma once

#include "platform/apps/ApplicationPicker.h"

// Answers with a prepared file (empty: the user cancelled) and remembers where it was opened.
class FakeApplicationPicker : public ApplicationPicker {
public:
    QString pickDesktopFile(const QString& startFolder) override {
        ++calls;
        lastStartFolder = startFolder;
        return answer;
    }

    QString answer;
    QString lastStartFolder;
    int calls = 0;
};
