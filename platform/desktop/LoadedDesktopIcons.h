#pragma once

#include "platform/desktop/DesktopIcons.h"
#include "platform/modules/EngineModule.h"

#include <QByteArray>

// The GSettings switch, loaded from the desktop module on the first read or change: GIO and the
// libraries it maps stay out of start-up. Without the module the desktop is unsupported: it reads
// visible and refuses changes.
class LoadedDesktopIcons : public DesktopIcons {
public:
    explicit LoadedDesktopIcons(QByteArray schemaId,
                                QString modulePath = engineModulePath(QStringLiteral("quinble-desktop")));

    bool hidden() override;
    bool setHidden(bool hidden) override;

private:
    ModuleEngine<DesktopIcons, QByteArray> m_engine;
};
