#include "tools/sessions/KeepAwakeTool.h"

KeepAwakeTool::KeepAwakeTool(QObject* parent)
    : QuinbleTool(ToolID::keepAwake, parent) {}

QString KeepAwakeTool::status() const {
    return QStringLiteral("Off");
}

void KeepAwakeTool::setActive(bool on) {
    Q_UNUSED(on);
}

void KeepAwakeTool::start() {}

void KeepAwakeTool::restoreOnLaunch() {}
