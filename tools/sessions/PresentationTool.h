#pragma once

#include "app/QuinbleTool.h"

#include <QPointer>

class KeepAwakeTool;
class HideDesktopTool;
class MicMuteTool;

class PresentationTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit PresentationTool(QObject* parent = nullptr);

    void attach(KeepAwakeTool* keepAwake, HideDesktopTool* hideDesktop, MicMuteTool* micMute);
    void start();
    void stop();

    bool isActive() const override { return m_active; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override;

private:
    bool m_active = false;
    QPointer<KeepAwakeTool> m_keepAwake;
    QPointer<HideDesktopTool> m_hideDesktop;
    QPointer<MicMuteTool> m_micMute;
};
