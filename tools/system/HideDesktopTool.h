#pragma once

#include "app/QuinbleTool.h"

class HideDesktopTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit HideDesktopTool(QObject* parent = nullptr);

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);

    bool isActive() const override { return m_hidden; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggle(); }
    bool hasDetail() const override { return false; }
    void setActive(bool on) override { setHidden(on); }

private:
    bool m_hidden = false;
};
