#pragma once

class LoginItems;

// Registers or unregisters the login item only when its state differs from the wanted one.
// Failures go to the journal and nowhere else.
void setLaunchAtLogin(LoginItems& loginItems, bool enabled);
