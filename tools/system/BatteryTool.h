#pragma once

#include "app/QuinbleTool.h"

class BatteryTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit BatteryTool(QObject* parent = nullptr);

    QString status() const override;
};
