#include "tools/capture/MeasureTool.h"

MeasureTool::MeasureTool(QObject* parent)
    : QuinbleTool(ToolID::measure, parent) {}

QString MeasureTool::status() const {
    return QStringLiteral("Pixel ruler & color picker");
}
