#pragma once

#include "platform/screen/ScreenGrabber.h"

#include <QObject>

// Lets the windows that close for a grab close, waits until the X server has unmapped them, then grabs
// each screen's root area in device pixels.
class QtScreenGrabber : public QObject, public ScreenGrabber {
    Q_OBJECT
public:
    explicit QtScreenGrabber(QObject* parent = nullptr);

    void grab(std::function<void(QList<ScreenPicture>)> done) override;
    void setBeforeGrab(std::function<void()> close) override;

    static QList<ScreenPicture> grabScreens();

private:
    void waitUntilUnmapped(QList<quint32> windows, int triesLeft,
                           std::function<void(QList<ScreenPicture>)> done);

    std::function<void()> m_beforeGrab;
};
