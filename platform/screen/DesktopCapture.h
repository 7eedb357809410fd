#pragma once

#include <QColor>
#include <QImage>

#include <functional>
#include <optional>

class QObject;

// The desktop's own interactive capture, for sessions where this process cannot read the screen: the
// user picks a region, or samples a colour, in the desktop's UI and the desktop hands back the result.
class DesktopCapture {
public:
    virtual ~DesktopCapture() = default;

    virtual bool isAvailable() = 0;
    // The same, asked afresh when the last answer was no: a desktop service missing at start-up may
    // have started since. For the moment a capture or pick is asked for.
    virtual bool isAvailableNow() = 0;
    // `done` runs later on the GUI thread, once, unless `context` is gone: the region's picture, or
    // none when the user cancelled, the desktop refused or the picture could not be read.
    virtual void captureRegion(QObject* context, std::function<void(std::optional<QImage>)> done) = 0;
    // The same for a colour, in sRGB.
    virtual void pickColor(QObject* context, std::function<void(std::optional<QColor>)> done) = 0;
    // `stepAside` runs before the desktop's tool opens and says whether a window of this process went
    // away for it (the panel leaves the picture); `comeBack` runs once the tool closed, whatever its
    // answer. Empty to stop.
    virtual void setAroundCapture(std::function<bool()> stepAside, std::function<void()> comeBack) = 0;
};
