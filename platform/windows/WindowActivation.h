#pragma once

class QWindow;

// Brings a window of this process to the front with the keyboard, where the desktop asks for proof
// that the user wanted it: the activation token the launcher handed on (XDG_ACTIVATION_TOKEN).
class WindowActivation {
public:
    virtual ~WindowActivation() = default;
    // Hands the waiting token (if any) over for `window`, which must be shown; the token is used once.
    // False where there is no token or the desktop takes none.
    virtual bool activate(QWindow& window) = 0;
};
