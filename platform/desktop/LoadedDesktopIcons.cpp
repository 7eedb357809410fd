/*
 * Passes each call to the switch made by the desktop module and answers false (visible, or change
 * refused) when the module gives none.
 */
#include "platform/desktop/LoadedDesktopIcons.h"

LoadedDesktopIcons::LoadedDesktopIcons(QByteArray schemaId, QString modulePath)
    : m_engine(std::move(modulePath), "quinbleCreateDesktopIcons", std::move(schemaId)) {}

bool LoadedDesktopIcons::hidden() {
    DesktopIcons* engine = m_engine.get();
    return engine && engine->hidden();
}

bool LoadedDesktopIcons::setHidden(bool hidden) {
    DesktopIcons* engine = m_engine.get();
    return engine && engine->setHidden(hidden);
}
