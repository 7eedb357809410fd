#include "tools/input-audio/MicMuteTool.h"

#include "app/HotKeyCenter.h"
#include "app/ui/Theme.h"

#include <QPointer>

MicMuteTool::MicMuteTool(HotKeyCenter& hotKeys, QObject* parent)
    : QuinbleTool(ToolID::micMute, parent) {
    QPointer<MicMuteTool> self(this);
    // ⌥⌘M; the identifier is not kept.
    hotKeys.registerHotKey(
        46, 0x900,
        [self] {
            if (self)
                self->setMuted(!self->isMuted());
        },
        [] {});
}

void MicMuteTool::setMuted(bool muted) {
    Q_UNUSED(muted);
}

QString MicMuteTool::status() const {
    return m_muted ? QStringLiteral("Muted") : QStringLiteral("Mic live");
}

QColor MicMuteTool::statusColor() const {
    return m_muted ? Theme::redSoft : Theme::textMuted;
}
