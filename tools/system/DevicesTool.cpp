#include "tools/system/DevicesTool.h"

DevicesTool::DevicesTool(QObject* parent)
    : QuinbleTool(ToolID::devices, parent) {}

QString DevicesTool::status() const {
    return QStringLiteral("No devices found");
}
