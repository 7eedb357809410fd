#pragma once

#include "platform/apps/ApplicationPicker.h"

// A modal file dialog over the applications folder that accepts one desktop entry.
class FileDialogApplicationPicker : public ApplicationPicker {
public:
    QString pickDesktopFile(const QString& startFolder) override;
};
