#pragma once

#include "app/QuinbleTool.h"

class KeepAwakeTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit KeepAwakeTool(QObject* parent = nullptr);

    bool isActive() const override { return false; }
    QString status() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override;

    void start();
    void restoreOnLaunch();
};
