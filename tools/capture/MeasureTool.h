#pragma once

#include "app/QuinbleTool.h"

class MeasureTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit MeasureTool(QObject* parent = nullptr);

    QString status() const override;
};
