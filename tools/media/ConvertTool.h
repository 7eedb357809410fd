#pragma once

#include "app/QuinbleTool.h"

class ConvertTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit ConvertTool(QObject* parent = nullptr);

    QString status() const override;
};
