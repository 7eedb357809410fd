#include "battery-helper/BatteryHelperEndpoint.h"
#include "battery-helper/BatteryHelperService.h"
#include "battery-helper/BusLossWatch.h"
#include "battery-helper/IdleExit.h"
#include "battery-helper/LogindSleepBlocker.h"
#include "battery-helper/PolkitAuthority.h"
#include "battery-helper/QtRepeatingTimers.h"
#include "battery-helper/SysfsChargeController.h"
#include "core/TerminationSignals.h"
#include "shared/BatteryHelperInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

namespace {

QDBusConnection connectBus(const QString& address) {
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(address, QStringLiteral("quinble-battery-helper"));
}

} // namespace

// Started by the system bus on demand, as root. Paths and bus come from the command line only.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("quinble-battery-helper");

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sysfsRoot("sysfs-root", "Root of the sysfs tree.", "folder", "/sys");
    const QCommandLineOption busAddress("bus-address", "Bus to serve instead of the system bus.", "address");
    const QCommandLineOption idleTime("idle-time", "Seconds with nothing to hold before the helper ends.",
                                      "seconds", "30");
    parser.addOptions({sysfsRoot, busAddress, idleTime});
    parser.process(app);
    bool idleValid = false;
    const int idleSeconds = parser.value(idleTime).toInt(&idleValid);
    if (!idleValid || idleSeconds < 1) {
        std::fprintf(stderr, "quinble-battery-helper: --idle-time takes a whole number of seconds\n");
        return 1;
    }

    QDBusConnection bus = connectBus(parser.value(busAddress));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "quinble-battery-helper: no bus connection\n");
        return 1;
    }
    SysfsChargeController charge(parser.value(sysfsRoot));
    LogindSleepBlocker sleep(bus);
    QtRepeatingTimers timers;
    BatteryHelperService service(charge, sleep, timers);
    PolkitAuthority authority(bus);
    BatteryHelperEndpoint endpoint(service, authority);
    // The name goes first, so a request from now on starts a new helper instead of reaching this one.
    IdleExit idle(
        std::chrono::seconds(idleSeconds), [&] { return service.holdsSomething() || endpoint.busy(); },
        [&bus] {
            bus.unregisterService(BatteryHelperInfo::busName);
            QCoreApplication::exit(0);
        });
    QObject::connect(&endpoint, &BatteryHelperEndpoint::activity, &idle, &IdleExit::touch);
    const auto restoreAndQuit = [&service] {
        service.restore();
        QCoreApplication::exit(0);
    };
    TerminationSignals termination(restoreAndQuit);
    // A helper without its bus could never be asked to give back a limit: it gives it back itself.
    BusLossWatch busLoss(bus, restoreAndQuit);

    if (!termination.isListening()) {
        std::fprintf(stderr, "quinble-battery-helper: cannot watch for termination signals\n");
        return 1;
    }
    if (!busLoss.isWatching()) {
        std::fprintf(stderr, "quinble-battery-helper: cannot watch the bus connection\n");
        return 1;
    }
    if (!bus.registerObject(BatteryHelperInfo::objectPath, &endpoint) ||
        !bus.registerService(BatteryHelperInfo::busName)) {
        std::fprintf(stderr, "quinble-battery-helper: cannot serve %s\n", BatteryHelperInfo::busName);
        return 1;
    }
    return QCoreApplication::exec();
}
