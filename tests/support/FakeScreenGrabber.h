#pragma once

#include "platform/screen/ScreenGrabber.h"

#include <QGuiApplication>

// Hands out the pictures the test set, at once, after the closing step; by default one plain picture of
// the primary screen at its own size and ratio.
class FakeScreenGrabber : public ScreenGrabber {
public:
    void grab(std::function<void(QList<ScreenPicture>)> done) override {
        ++grabs;
        if (beforeGrab)
            beforeGrab();
        done(pictures ? *pictures : primaryPicture(Qt::white));
    }

    void setBeforeGrab(std::function<void()> close) override { beforeGrab = std::move(close); }

    static QList<ScreenPicture> primaryPicture(const QColor& fill) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const qreal ratio = screen->devicePixelRatio();
        QImage image((QSizeF(screen->geometry().size()) * ratio).toSize(), QImage::Format_RGB32);
        image.fill(fill);
        return {ScreenPicture{screen, image, ratio}};
    }

    std::optional<QList<ScreenPicture>> pictures;
    int grabs = 0;
    std::function<void()> beforeGrab;
};
