#pragma once

#include "platform/desktop/DesktopIcons.h"

#include <QDBusConnection>
#include <QVariantMap>

#include <optional>

// GNOME draws desktop icons through a shell extension: hidden means the extension is not enabled.
// Without the extension installed there is nothing to switch.
class GnomeShellDesktopIcons : public DesktopIcons {
public:
    static constexpr const char* kExtension = "ding@rastersoft.com";

    explicit GnomeShellDesktopIcons(const QDBusConnection& sessionBus);

    bool hidden() override;
    bool setHidden(bool hidden) override;
    // Stock GNOME has no desktop icons: only the extension draws them.
    bool drawsIcons() override;

private:
    // The extension's description; none when the shell did not answer, empty when not installed.
    std::optional<QVariantMap> info() const;

    QDBusConnection m_bus;
};
