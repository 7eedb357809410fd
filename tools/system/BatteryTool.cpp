#include "tools/system/BatteryTool.h"

BatteryTool::BatteryTool(QObject* parent)
    : QuinbleTool(ToolID::battery, parent) {}

QString BatteryTool::status() const {
    return QStringLiteral("No battery");
}
