#pragma once

#include "app/QuinbleTool.h"

class HotKeyCenter;

class MicMuteTool : public QuinbleTool {
    Q_OBJECT
public:
    MicMuteTool(HotKeyCenter& hotKeys, QObject* parent = nullptr);

    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);

    bool isActive() const override { return m_muted; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override { setMuted(on); }

private:
    bool m_muted = false;
};
