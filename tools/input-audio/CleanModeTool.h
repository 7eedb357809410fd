#pragma once

#include "app/QuinbleTool.h"

class CleanModeTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit CleanModeTool(QObject* parent = nullptr);

    QString status() const override;
};
