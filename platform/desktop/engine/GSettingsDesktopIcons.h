#pragma once

#include "platform/desktop/DesktopIcons.h"
#include "platform/modules/EngineLog.h"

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

// The desktop module's factory: the switch kept in the schema `schemaId`.
extern "C" DesktopIcons* quinbleCreateDesktopIcons(EngineLog log, QByteArray schemaId);
