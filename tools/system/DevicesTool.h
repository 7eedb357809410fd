#pragma once

#include "app/QuinbleTool.h"

class DevicesTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit DevicesTool(QObject* parent = nullptr);

    QString status() const override;
};
