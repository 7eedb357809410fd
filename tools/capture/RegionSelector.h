#pragma once

#include "platform/screen/ScreenPicture.h"
#include "platform/x11/X11FocusReturn.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class MeasureOverlayView;

// Lets the user drag a region on one of the frozen screens and hands back its pixels, cut from that
// screen's own picture in its own device pixels (never through global logical coordinates, which
// have gaps between screens of mixed scale). Escape, a click without movement or a lost screen give
// none. The callback runs exactly once, after the keyboard went back to the window that had it.
class RegionSelector : public QObject {
    Q_OBJECT
public:
    explicit RegionSelector(QObject* parent = nullptr);
    ~RegionSelector() override;

    void select(const QList<ScreenPicture>& pictures, std::function<void(std::optional<QImage>)> done);
    QList<MeasureOverlayView*> overlays() const;

private:
    void finish(std::optional<QImage> region);

    QList<QPointer<MeasureOverlayView>> m_overlays;
    std::function<void(std::optional<QImage>)> m_done;
    QMetaObject::Connection m_screenRemoved;
    X11FocusReturn m_focusReturn;
};
