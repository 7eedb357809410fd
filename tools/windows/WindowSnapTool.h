#pragma once

#include "app/QuinbleTool.h"

#include <QList>

class HotKeyCenter;
class UserDefaults;

class WindowSnapTool : public QuinbleTool {
    Q_OBJECT
public:
    WindowSnapTool(HotKeyCenter& hotKeys, UserDefaults& defaults, QObject* parent = nullptr);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    QList<quint32> hotKeyIDs() const { return m_hotKeyIDs; }

    bool isActive() const override { return m_enabled; }
    QString status() const override;
    QColor statusColor() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override { setEnabled(on); }

private:
    void registerHotKeys();
    void unregisterHotKeys();

    HotKeyCenter& m_hotKeys;
    UserDefaults& m_defaults;
    bool m_enabled = true;
    double m_gap = 8;
    QList<quint32> m_hotKeyIDs;
};
