#include "tools/media/ConvertTool.h"

ConvertTool::ConvertTool(QObject* parent)
    : QuinbleTool(ToolID::convert, parent) {}

QString ConvertTool::status() const {
    return QStringLiteral("Audio · video · image");
}
