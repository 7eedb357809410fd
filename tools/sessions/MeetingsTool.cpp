#include "tools/sessions/MeetingsTool.h"

MeetingsTool::MeetingsTool(QObject* parent)
    : QuinbleTool(ToolID::meetings, parent) {}

QString MeetingsTool::status() const {
    return QStringLiteral("Grant calendar access");
}
