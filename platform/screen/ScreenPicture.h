#pragma once

#include <QImage>
#include <QPointer>
#include <QScreen>

// What one screen showed at a moment: its pixels at device resolution (the image's own ratio is 1)
// and the screen it came from.
struct ScreenPicture {
    QPointer<QScreen> screen;
    QImage image;
    qreal devicePixelRatio = 1.0;
};
