#pragma once

#include "platform/screen/ScreenPicture.h"

#include <QList>

#include <functional>

// Takes a picture of every screen with this application's own windows out of the way.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // `done` runs later on the calling thread, once, with one picture per screen (none on failure).
    virtual void grab(std::function<void(QList<ScreenPicture>)> done) = 0;
};
