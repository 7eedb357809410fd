#pragma once

#include "app/QuinbleTool.h"

class NotchTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit NotchTool(QObject* parent = nullptr);

    QString status() const override;
};
