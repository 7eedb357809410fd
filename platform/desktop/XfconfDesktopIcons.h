#pragma once

#include "platform/desktop/DesktopIcons.h"

#include <QDBusConnection>

#include <optional>

class UserDefaults;

// Xfce's desktop draws icons unless its icon style is 0 ("none"). Hiding keeps the style it
// replaced in the settings so that showing brings back the same one.
class XfconfDesktopIcons : public DesktopIcons {
public:
    XfconfDesktopIcons(const QDBusConnection& sessionBus, UserDefaults& defaults);

    bool hidden() override;
    bool setHidden(bool hidden) override;

private:
    // None when the property is unset or Xfconf did not answer.
    std::optional<int> style() const;
    bool setStyle(int style);

    QDBusConnection m_bus;
    UserDefaults& m_defaults;
};
