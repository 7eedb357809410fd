#pragma once

#include "platform/windows/WindowFrames.h"

#include <QHash>

// Windows and screens as the test lays them out; records every frame asked for.
class FakeWindowFrames : public WindowFrames {
public:
    struct Request {
        WindowId window;
        QRectF frame;
        Qt::Edges pin;
        QRectF bounds;
    };

    std::optional<WindowId> frontWindow() override { return front; }
    std::optional<QPointF> position(WindowId window) override {
        if (!positions.contains(window))
            return std::nullopt;
        return positions.value(window);
    }
    QList<Screen> screens() override { return screenList; }
    std::optional<Screen> mainScreen() override { return main; }
    void setFrame(WindowId window, const QRectF& frame, Qt::Edges pin, const QRectF& bounds) override {
        requests.append({window, frame, pin, bounds});
    }
    QPoint primaryOrigin() override { return origin; }

    // One 1440 × 900 screen with a 25-point bar on top, and one window on it.
    static FakeWindowFrames laptop() {
        FakeWindowFrames frames;
        const Screen screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}};
        frames.screenList = {screen};
        frames.main = screen;
        frames.front = 7;
        frames.positions.insert(7, {100, 100});
        return frames;
    }

    std::optional<WindowId> front;
    QHash<WindowId, QPointF> positions;
    QList<Screen> screenList;
    std::optional<Screen> main;
    QPoint origin;
    QList<Request> requests;
};
