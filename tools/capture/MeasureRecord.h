#pragma once

#include <QColor>
#include <QString>
#include <QUuid>

#include <optional>

// One measured result: a size or a picked colour, with the text that was copied.
struct MeasureRecord {
    QUuid id = QUuid::createUuid();
    QString symbol;
    QString value;
    QString kind;
    std::optional<QColor> color;
};
