#include "tools/media/CompressTool.h"

CompressTool::CompressTool(QObject* parent)
    : QuinbleTool(ToolID::compress, parent) {}

QString CompressTool::status() const {
    return QStringLiteral("Shrink images & videos on-device");
}
