#include "tools/system/HideDesktopTool.h"

#include "ui/Theme.h"

HideDesktopTool::HideDesktopTool(QObject* parent)
    : QuinbleTool(ToolID::hideDesktop, parent) {}

void HideDesktopTool::setHidden(bool hidden) {
    Q_UNUSED(hidden);
}

QString HideDesktopTool::status() const {
    return m_hidden ? QStringLiteral("Icons hidden") : QStringLiteral("Icons visible");
}

QColor HideDesktopTool::statusColor() const {
    return m_hidden ? Theme::greenSoft : Theme::textMuted;
}
