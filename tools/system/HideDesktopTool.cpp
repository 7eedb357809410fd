/*
 * Hides or shows the desktop icons through the platform port and mirrors the port's state for the
 * tool's row. Each request ends in refresh(), which reads the state back and announces it only if
 * it differs.
 */
#include "tools/system/HideDesktopTool.h"

#include "core/FileLog.h"
#include "platform/desktop/DesktopIcons.h"
#include "ui/Theme.h"

#include <QTimer>

const QString HideDesktopTool::noIconsReason = QStringLiteral("This desktop shows no desktop icons.");

HideDesktopTool::HideDesktopTool(DesktopIcons& icons, QObject* parent,
                                 std::chrono::milliseconds firstReadDelay)
    : QuinbleTool(ToolID::hideDesktop, parent)
    , m_icons(icons) {
    // A zero delay reads within the constructor, before anyone can connect to the signal; a
    // delayed read is dropped if the tool is destroyed first.
    if (firstReadDelay.count() == 0)
        refresh();
    else
        QTimer::singleShot(firstReadDelay, this, &HideDesktopTool::refresh);
}

// On a desktop without icons the refusal is no fault: the row says why.
void HideDesktopTool::setHidden(bool hidden) {
    if (!m_icons.setHidden(hidden) && m_icons.drawsIcons())
        appLog(hidden ? QStringLiteral("Could not hide the desktop icons")
                      : QStringLiteral("Could not show the desktop icons"),
               QStringLiteral("ERROR"));
    refresh();
}

void HideDesktopTool::refresh() {
    const bool drawsIcons = m_icons.drawsIcons();
    // A desktop that draws no icons never counts as hidden.
    const bool hidden = drawsIcons && m_icons.hidden();
    if (hidden == m_hidden && drawsIcons == m_drawsIcons)
        return;
    m_hidden = hidden;
    m_drawsIcons = drawsIcons;
    emit changed();
}

bool HideDesktopTool::desktopDrawsIcons() const {
    // Asks the port anew, whereas status() uses the last state read.
    return m_icons.drawsIcons();
}

QString HideDesktopTool::status() const {
    if (!m_drawsIcons)
        return QStringLiteral("No desktop icons here");
    return m_hidden ? QStringLiteral("Icons hidden") : QStringLiteral("Icons visible");
}

QColor HideDesktopTool::statusColor() const {
    return m_hidden ? Theme::greenSoft : Theme::textMuted;
}
