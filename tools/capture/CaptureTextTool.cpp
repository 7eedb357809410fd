#include "tools/capture/CaptureTextTool.h"

#include "app/HotKeyCenter.h"

#include <QPointer>

CaptureTextTool::CaptureTextTool(HotKeyCenter& hotKeys, QObject* parent)
    : QuinbleTool(ToolID::captureText, parent) {
    QPointer<CaptureTextTool> self(this);
    // ⇧⌘2
    m_hotKeyID = hotKeys.registerHotKey(
        19, 0x300,
        [self] {
            if (self)
                self->capture();
        },
        [] {});
}

void CaptureTextTool::capture() {}

QString CaptureTextTool::status() const {
    return QStringLiteral("⇧⌘2 · grab text on screen");
}
