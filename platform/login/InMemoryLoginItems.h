#pragma once

#include "platform/login/LoginItems.h"

// Keeps the login-item state in memory only; stands in where no session autostart is wired.
class InMemoryLoginItems : public LoginItems {
public:
    bool isEnabled() const override { return m_enabled; }
    bool setEnabled(bool enabled) override {
        m_enabled = enabled;
        return true;
    }

private:
    bool m_enabled = false;
};
