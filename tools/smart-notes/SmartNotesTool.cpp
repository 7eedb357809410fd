#include "tools/smart-notes/SmartNotesTool.h"

SmartNotesTool::SmartNotesTool(QObject* parent)
    : QuinbleTool(ToolID::smartNotes, parent) {}

void SmartNotesTool::start() {}

void SmartNotesTool::stop() {}

QString SmartNotesTool::status() const {
    return QStringLiteral("Record & summarize a meeting");
}

void SmartNotesTool::setActive(bool on) {
    if (on)
        start();
    else
        stop();
}
