#include "tools/capture/CalculatorTool.h"

CalculatorTool::CalculatorTool(QObject* parent)
    : QuinbleTool(ToolID::calculator, parent) {}

QString CalculatorTool::status() const {
    return QStringLiteral("Calc, units & currency");
}
