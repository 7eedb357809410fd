#pragma once

#include "platform/screen/DesktopCapture.h"

// The desktop's capture as the test sets it: absent by default; when available it answers at once
// with the picture and colour set, and counts the requests.
class FakeDesktopCapture : public DesktopCapture {
public:
    bool isAvailable() override { return available; }
    bool isAvailableNow() override { return available; }
    void captureRegion(QObject*, std::function<void(std::optional<QImage>)> done) override {
        ++regionRequests;
        done(picture);
    }
    void pickColor(QObject*, std::function<void(std::optional<QColor>)> done) override {
        ++colorRequests;
        done(color);
    }
    void setAroundCapture(std::function<bool()>, std::function<void()>) override {}

    bool available = false;
    std::optional<QImage> picture;
    std::optional<QColor> color;
    int regionRequests = 0;
    int colorRequests = 0;
};
