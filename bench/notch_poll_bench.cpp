// The notch panel's hover poll while nothing happens: what one tick costs against one bare X round
// trip on the same connection, and that it repaints nothing. Runs on its own Xvfb.
#include "support/TestPorts.h"
#include "support/VirtualDisplay.h"
#include "tools/windows/NotchController.h"
#include "tools/windows/NotchPanelView.h"
#include "tools/windows/NotchTool.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRounds = 25;
constexpr int kPerRound = 200;
constexpr double kTargetRatio = 3.0;

using Clock = std::chrono::steady_clock;

// Paint events of the panel's window and everything in it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window)
        : m_window(window) {}
    int paints = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->window() == m_window)
            ++paints;
        return false;
    }

private:
    QWidget* m_window;
};

template <typename Step> double nanosecondsPerStep(Step step) {
    const auto start = Clock::now();
    for (int i = 0; i < kPerRound; ++i)
        step();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kPerRound;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "notch_poll_bench: could not start Xvfb with a window manager\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        std::fprintf(stderr, "notch_poll_bench: no X11 connection\n");
        return 2;
    }
    xcb_connection_t* connection = x11->connection();

    TestPorts ports;
    NotchTool tool(ports.ports());
    tool.setEnabled(true);
    NotchController& controller = tool.controller();
    if (!controller.window()) {
        std::fprintf(stderr, "notch_poll_bench: the panel did not show\n");
        return 2;
    }
    QCursor::setPos(720, 600); // away from the panel: every tick finds nothing to do
    QTest::qWait(500);

    PaintCounter counter(controller.window());
    application.installEventFilter(&counter);

    const auto roundTrip = [connection] {
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    };
    std::vector<double> ticks, trips, ratios;
    for (int round = 0; round < kRounds; ++round) {
        const double trip = nanosecondsPerStep(roundTrip);
        const double tick = nanosecondsPerStep([&controller] { controller.poll(); });
        trips.push_back(trip);
        ticks.push_back(tick);
        ratios.push_back(tick / trip);
    }
    // Then the poll's own timer for a second, with the event loop delivering whatever it asked for.
    QTest::qWait(1200);
    const int paints = counter.paints;

    const double ratio = median(ratios);
    std::printf("idle poll tick:                 %8.1f µs (median of %d rounds of %d)\n",
                median(ticks) / 1000, kRounds, kPerRound);
    std::printf("xcb_get_input_focus round trip: %8.1f µs\n", median(trips) / 1000);
    std::printf("ratio:                          %8.2f (target ≤ %.0f)\n", ratio, kTargetRatio);
    std::printf("repaints while idle:            %8d (target 0)\n", paints);
    std::printf("expanded at the end:            %8s\n", controller.state().expanded() ? "yes" : "no");
    tool.setEnabled(false);
    return ratio <= kTargetRatio && paints == 0 ? 0 : 1;
}
