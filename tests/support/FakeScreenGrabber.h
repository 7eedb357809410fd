#pragma once

#include "platform/screen/ScreenGrabber.h"

#include <QGuiApplication>

// Hands out the pictures the test set, at once; by default one plain picture of the primary screen
// at its own size and ratio.
class FakeScreenGrabber : public ScreenGrabber {
public:
    void grab(std::function<void(QList<ScreenPicture>)> done) override {
        ++grabs;
        done(pictures ? *pictures : primaryPicture(Qt::white));
    }

    static QList<ScreenPicture> primaryPicture(const QColor& fill) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const qreal ratio = screen->devicePixelRatio();
        QImage image((QSizeF(screen->geometry().size()) * ratio).toSize(), QImage::Format_RGB32);
        image.fill(fill);
        return {ScreenPicture{screen, image, ratio}};
    }

    std::optional<QList<ScreenPicture>> pictures;
    int grabs = 0;
};
