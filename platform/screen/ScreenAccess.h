#pragma once

// Whether this process may read what other programs show on screen.
class ScreenAccess {
public:
    virtual ~ScreenAccess() = default;

    virtual bool isGranted() const = 0;
    // Asks the system for access; the answer is not reported.
    virtual void request() = 0;
};
