#pragma once

#include "platform/desktop/DesktopIcons.h"

#include <QByteArray>

// Desktops that keep the switch in GSettings as the boolean "show-desktop-icons" of one schema
// (MATE's and Cinnamon's file managers). A schema that is not installed makes the desktop
// unsupported: GSettings aborts the process when asked for a schema it does not know.
class GSettingsDesktopIcons : public DesktopIcons {
public:
    explicit GSettingsDesktopIcons(QByteArray schemaId);

    bool hidden() override;
    bool setHidden(bool hidden) override;

private:
    QByteArray m_schemaId;
};
