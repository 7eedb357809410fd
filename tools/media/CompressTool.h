#pragma once

#include "app/QuinbleTool.h"

class CompressTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit CompressTool(QObject* parent = nullptr);

    QString status() const override;
};
