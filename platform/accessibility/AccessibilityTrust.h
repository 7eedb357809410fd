#pragma once

// Whether this process may take the keyboard and move other programs' windows.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    virtual bool isTrusted() const = 0;
    // Asks the system to show its permission prompt; the answer is not reported.
    virtual void requestTrust() = 0;
};
