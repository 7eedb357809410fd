#include "tools/input-audio/CleanModeTool.h"

CleanModeTool::CleanModeTool(QObject* parent)
    : QuinbleTool(ToolID::cleanMode, parent) {}

QString CleanModeTool::status() const {
    return QStringLiteral("Tap to lock keyboard");
}
