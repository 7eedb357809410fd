#pragma once

#include <QString>

// Lets the user pick one installed application's desktop entry.
class ApplicationPicker {
public:
    virtual ~ApplicationPicker() = default;

    // The chosen file, or empty when the user cancelled. Modal.
    virtual QString pickDesktopFile(const QString& startFolder) = 0;
};
