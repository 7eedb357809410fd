#include "tools/system/HideDesktopTool.h"

#include "core/FileLog.h"
#include "platform/desktop/DesktopIcons.h"
#include "ui/Theme.h"

#include <QTimer>

HideDesktopTool::HideDesktopTool(DesktopIcons& icons, QObject* parent,
                                 std::chrono::milliseconds firstReadDelay)
    : QuinbleTool(ToolID::hideDesktop, parent)
    , m_icons(icons) {
    if (firstReadDelay.count() == 0)
        m_hidden = m_icons.hidden();
    else
        QTimer::singleShot(firstReadDelay, this, &HideDesktopTool::refresh);
}

void HideDesktopTool::setHidden(bool hidden) {
    if (!m_icons.setHidden(hidden))
        appLog(hidden ? QStringLiteral("Could not hide the desktop icons")
                      : QStringLiteral("Could not show the desktop icons"),
               QStringLiteral("ERROR"));
    refresh();
}

void HideDesktopTool::refresh() {
    const bool hidden = m_icons.hidden();
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    emit changed();
}

QString HideDesktopTool::status() const {
    return m_hidden ? QStringLiteral("Icons hidden") : QStringLiteral("Icons visible");
}

QColor HideDesktopTool::statusColor() const {
    return m_hidden ? Theme::greenSoft : Theme::textMuted;
}
