#pragma once

#include "app/QuinbleTool.h"

class HotKeyCenter;

class CaptureTextTool : public QuinbleTool {
    Q_OBJECT
public:
    CaptureTextTool(HotKeyCenter& hotKeys, QObject* parent = nullptr);

    void capture();
    QString status() const override;

private:
    quint32 m_hotKeyID = 0;
};
