#pragma once

#include "platform/screen/ScreenPicture.h"

#include <QList>

#include <functional>

// Takes a picture of every screen as the user sees it, once the windows that close when the user
// turns to the screen have closed.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // `done` runs later on the calling thread, once, with one picture per screen (none on failure).
    virtual void grab(std::function<void(QList<ScreenPicture>)> done) = 0;
    // Runs at the start of every grab: the panel closes there, as a menu does. Empty to stop.
    virtual void setBeforeGrab(std::function<void()> close) = 0;
};
