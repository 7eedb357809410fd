/*
 * Wires the helper together and runs its event loop. The options are checked first, then a charge
 * hold left over from an earlier run is dealt with, and only then is the bus connected and the
 * service, the authority and the endpoint built. Idle time, a termination signal or the loss of
 * the bus ends the loop; the last two call service.restore() first, while the idle exit happens
 * only when nothing is held and the endpoint is not busy. The object and the bus name are
 * registered last, when all that a request needs is in place.
 */
#include "battery-helper/BatteryHelperEndpoint.h"
#include "battery-helper/BatteryHelperService.h"
#include "battery-helper/BusLossWatch.h"
#include "battery-helper/ChargeHoldNote.h"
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
#include <optional>

namespace {

QDBusConnection connectBus(const QString& address) {
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    // This name is only Qt's key for the connection within the process; the name that clients call
    // is registered separately in main().
    return QDBusConnection::connectToBus(address, QStringLiteral("quinble-battery-helper"));
}

// A whole number of seconds of at least 1, or none.
std::optional<int> seconds(const QString& text) {
    bool valid = false;
    const int value = text.toInt(&valid);
    return valid && value >= 1 ? std::optional<int>(value) : std::nullopt;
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
    const QCommandLineOption runtimeDir("runtime-dir", "The helper's own folder for what outlives it.",
                                        "folder", "/run/quinble-battery-helper");
    const QCommandLineOption authorisationTime("authorisation-time", "Seconds to wait for polkit's answer.",
                                               "seconds", "25");
    const QCommandLineOption restore("restore",
                                     "Give back normal charging that an ended helper may have left held, "
                                     "then end.");
    parser.addOptions({sysfsRoot, busAddress, idleTime, runtimeDir, authorisationTime, restore});
    parser.process(app);
    const std::optional<int> idleSeconds = seconds(parser.value(idleTime));
    const std::optional<int> authorisationSeconds = seconds(parser.value(authorisationTime));
    // seconds() gives none for 0, -5, 1.5 or a word, so a bad value ends the start with an error
    // and does not fall back to the default.
    if (!idleSeconds || !authorisationSeconds) {
        std::fprintf(stderr,
                     "quinble-battery-helper: --idle-time and --authorisation-time take a whole number of "
                     "seconds\n");
        return 1;
    }

    SysfsChargeController charge(parser.value(sysfsRoot));
    ChargeHoldNote note(parser.value(runtimeDir));
    // Before any request, and also where the bus cannot be reached: a helper that was killed may have
    // left the battery held.
    const bool restored = BatteryHelperService::restoreLeftOver(charge, note);
    // Ends before the bus is touched, so this mode also works without one; the exit status carries
    // the result.
    if (parser.isSet(restore))
        return restored ? 0 : 1;

    QDBusConnection bus = connectBus(parser.value(busAddress));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "quinble-battery-helper: no bus connection\n");
        return 1;
    }
    LogindSleepBlocker sleep(bus);
    QtRepeatingTimers timers;
    // Locals are destroyed in reverse order, so the service goes before the objects it was given,
    // and the endpoint before the service and the authority. Keep the declarations in this order.
    BatteryHelperService service(charge, note, sleep, timers);
    PolkitAuthority authority(bus, std::chrono::seconds(*authorisationSeconds));
    BatteryHelperEndpoint endpoint(service, authority);
    // The name goes first, so a request from now on starts a new helper instead of reaching this one.
    IdleExit idle(
        std::chrono::seconds(*idleSeconds), [&] { return service.holdsSomething() || endpoint.busy(); },
        [&bus] {
            bus.unregisterService(BatteryHelperInfo::busName);
            QCoreApplication::exit(0);
        });
    // With the default of 30 seconds, activity at second 29 moves the earliest idle exit to second
    // 59.
    QObject::connect(&endpoint, &BatteryHelperEndpoint::activity, &idle, &IdleExit::touch);
    // Shared by the signal and the bus-loss paths. exit() only makes the event loop return, so
    // restore() has finished by then and main() still destroys its locals.
    const auto restoreAndQuit = [&service] {
        service.restore();
        QCoreApplication::exit(0);
    };
    TerminationSignals termination(restoreAndQuit);
    // A helper without its bus could never be asked to give back a limit: it gives it back itself.
    BusLossWatch busLoss(bus, restoreAndQuit);

    // Both watches are checked before the name is taken: without either, the helper could accept a
    // hold and then miss the event on which it must give it back.
    if (!termination.isListening()) {
        std::fprintf(stderr, "quinble-battery-helper: cannot watch for termination signals\n");
        return 1;
    }
    if (!busLoss.isWatching()) {
        std::fprintf(stderr, "quinble-battery-helper: cannot watch the bus connection\n");
        return 1;
    }
    // The object goes first, so a request that arrives as soon as the name is taken finds it. If
    // the object cannot be registered, the name is not claimed at all.
    if (!bus.registerObject(BatteryHelperInfo::objectPath, &endpoint) ||
        !bus.registerService(BatteryHelperInfo::busName)) {
        std::fprintf(stderr, "quinble-battery-helper: cannot serve %s\n", BatteryHelperInfo::busName);
        return 1;
    }
    return QCoreApplication::exec();
}
