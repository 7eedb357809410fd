#pragma once

#include "app/QuinbleTool.h"

class CalculatorTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit CalculatorTool(QObject* parent = nullptr);

    QString status() const override;
};
