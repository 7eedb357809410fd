// Package-removal stop benchmark: the real helper holds a charge limit on a private bus, and the
// package's prerm stops it, as many times as asked (10 unless a number is given). Prints how long
// each run of the script took and how long the slowest did.
// Goal: each stop within 10 s on an idle machine; the helper is gone and charging is "auto" when the
// script returns (the tests check that, whatever the time).
#include "support/BatteryHelperBus.h"
#include "support/MaintainerScript.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kStopTarget = 10000;
const QString kBehaviours = "[auto] inhibit-charge force-discharge";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 10;
    BatteryHelperBus world;
    world.sysfs().addSupply("BAT0",
                            {{"type", "Battery"}, {"capacity", "90"}, {"charge_behaviour", kBehaviours}});
    if (!world.start() || !world.installHelper()) {
        std::fprintf(stderr, "helper_stop_bench: cannot start the private bus and its mocks\n");
        return 1;
    }
    MaintainerScript script(world.bus().address());
    qint64 slowest = 0;
    bool sound = true;
    for (int run = 1; run <= runs; ++run) {
        world.sysfs().write("BAT0", "charge_behaviour", kBehaviours);
        if (world.holdLimit(80) == 0) {
            std::fprintf(stderr, "helper_stop_bench: the helper did not take the limit\n");
            return 1;
        }
        QElapsedTimer took;
        took.start();
        const int code = script.run({"Remove", "prerm", {"remove"}});
        const qint64 ms = took.elapsed();
        const bool stopped =
            code == 0 && world.helperPid() == 0 && world.sysfs().read("BAT0", "charge_behaviour") == "auto";
        sound = sound && stopped;
        slowest = std::max(slowest, ms);
        std::printf("run %d: prerm took %lld ms%s\n", run, static_cast<long long>(ms),
                    stopped ? "" : " (helper left running or charging not auto)");
    }
    std::printf("slowest: %lld ms (target %lld ms)\n", static_cast<long long>(slowest),
                static_cast<long long>(kStopTarget));
    return sound && slowest <= kStopTarget ? 0 : 1;
}
