#include "tools/sessions/PresentationTool.h"

#include "tools/input-audio/MicMuteTool.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "tools/system/HideDesktopTool.h"
#include "ui/Theme.h"

PresentationTool::PresentationTool(QObject* parent)
    : QuinbleTool(ToolID::presentation, parent) {}

void PresentationTool::attach(KeepAwakeTool* keepAwake, HideDesktopTool* hideDesktop, MicMuteTool* micMute) {
    m_keepAwake = keepAwake;
    m_hideDesktop = hideDesktop;
    m_micMute = micMute;
}

void PresentationTool::start() {}

void PresentationTool::stop() {}

QString PresentationTool::status() const {
    return m_active ? QStringLiteral("On") : QStringLiteral("Off");
}

QColor PresentationTool::statusColor() const {
    return m_active ? QColor(0xFF, 0xE0, 0x8A) : Theme::textMuted;
}

void PresentationTool::setActive(bool on) {
    if (on)
        start();
    else
        stop();
}
