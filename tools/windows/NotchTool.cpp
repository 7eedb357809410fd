#include "tools/windows/NotchTool.h"

NotchTool::NotchTool(QObject* parent)
    : QuinbleTool(ToolID::notch, parent) {}

QString NotchTool::status() const {
    return QStringLiteral("Hover widgets & file shelf");
}
