/*
 * Checks which paired phones, tablets and other mobile devices are listed and with what battery
 * data. The first test feeds PairedMobileDevices from a fake service whose log and connection
 * count show what was asked and whether all was closed again. The second uses the real library
 * service with its socket address pointing nowhere, and expects empty results from each call.
 */
#include "platform/devices/PairedMobileDevices.h"
#include "platform/devices/LibimobiledeviceService.h"
#include "support/FakeMobileDeviceService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Device = FakeMobileDeviceService::Device;

// A null name leaves DeviceName out altogether, which stands for a device that does not report
// one.
Device device(const QString& name, const QString& productType, const QString& deviceClass) {
    Device d;
    if (!name.isNull())
        d.values.insert("DeviceName", name);
    d.values.insert("ProductType", productType);
    d.values.insert("DeviceClass", deviceClass);
    return d;
}

// The record is the host ID stored on this computer and trusted the one the device accepts. Equal
// IDs allow the battery to be read, a missing record still lists the device without a level, and
// differing IDs drop it from the list.
Device paired(Device d, std::optional<QString> record, QString trusted, QVariant level, QVariant charging) {
    d.pairRecordHostId = std::move(record);
    d.trustedHostId = std::move(trusted);
    d.battery.insert("BatteryCurrentCapacity", level);
    d.battery.insert("BatteryIsCharging", charging);
    return d;
}

// Prints one line of text per list, with "-" for a missing level and also for not charging.
QString describe(const QList<BatteryDevice>& devices) {
    QStringList out;
    for (const BatteryDevice& d : devices)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                   .arg(d.id, d.name, d.percent ? QString::number(*d.percent) : "-",
                        d.charging ? "charging" : "-", kindStoredName(d.kind), presenceLabel(d.presence));
    return out.join(" | ");
}

} // namespace

TEST(PairedMobileDevices, ListingRules) {
    FakeMobileDeviceService service;
    // The phone appears twice and must be listed once. The order of the result follows this list.
    service.entries = {{"phone", false},  {"phone", true},  {"ipad", false},
                       {"tv", true},      {"ghost", false}, {"nameless", false},
                       {"speaker", true}, {"watch", true},  {"pad", true}};
    // The odd battery values are deliberate: text and 300 are no valid level and leave it empty,
    // while a charging value of integer 0 counts as false.
    service.described = {
        {"phone", paired(device("Ann \u2019s iPhone", "iPhone14,2", "iPhone"), "HOST-A", "HOST-A",
                         qulonglong(76), true)},
        {"ipad",
         paired(device("Kitchen iPad", "iPad13,1", "iPad"), std::nullopt, "HOST-A", qulonglong(40), false)},
        {"tv",
         paired(device("Living Room", "AppleTV11,1", "AppleTV"), "HOST-A", "HOST-B", qulonglong(90), false)},
        {"nameless",
         paired(device(QString(), "iPhone12,1", "iPhone"), "HOST-A", "HOST-A", qulonglong(50), false)},
        {"speaker", paired(device("Den Speaker", "AudioAccessory5,1", "AudioAccessory"), "HOST-A", "HOST-A",
                           qulonglong(55), qulonglong(0))},
        {"watch",
         paired(device("Run Watch", "Watch6,1", "Watch"), "HOST-A", "HOST-A", QString("n/a"), false)},
        {"pad", paired(device("Loft iPad", "iPad13,1", "iPad"), "HOST-A", "HOST-A", qulonglong(300), false)},
    };
    service.described["ghost"] = device("Ghost iPhone", "iPhone9,1", "iPhone");
    // An unreachable device is left out, as is the one without a name.
    service.described["ghost"].reachable = false;

    PairedMobileDevices source(service);
    EXPECT_EQ(describe(source.read()), "mobile-annsiphone Ann\u2019s iPhone 76 charging phone USB or Wi-Fi | "
                                       "mobile-kitchenipad Kitchen iPad - - tablet USB or Wi-Fi | "
                                       "mobile-denspeaker Den Speaker 55 - generic USB or Wi-Fi | "
                                       "mobile-runwatch Run Watch - - watch USB or Wi-Fi | "
                                       "mobile-loftipad Loft iPad - - tablet USB or Wi-Fi");
    EXPECT_FALSE(service.log.join('\n').contains("ipad: session")) << "no session without a pair record";
    EXPECT_FALSE(service.log.contains("ipad: BatteryCurrentCapacity"));
    // The session with the mismatched host ID was really attempted, so the device is missing
    // because of the refusal and not because it was skipped.
    EXPECT_TRUE(service.log.contains("tv: session HOST-A"));
    // This also covers the devices that were dropped or refused partway through.
    EXPECT_EQ(service.open, 0) << "every connection closed";
}

TEST(PairedMobileDevices, NoMultiplexerNothingAtOnce) {
    // Point the library at a socket that does not exist, whatever runs on this machine.
    QTemporaryDir dir;
    // A null result means the variable was unset, an empty one that it was set to nothing. The end
    // of the test needs that difference to restore the environment for later tests.
    const QByteArray previous = qgetenv("USBMUXD_SOCKET_ADDRESS");
    // Set before the service is used. The temporary directory exists but the socket in it does
    // not, so connecting fails straight away.
    qputenv("USBMUXD_SOCKET_ADDRESS", "UNIX:" + dir.filePath("usbmuxd").toUtf8());
    LibimobiledeviceService service;
    EXPECT_TRUE(service.devices().isEmpty());
    EXPECT_FALSE(service.pairRecordHostId("00008030-000000000000002E").has_value());
    EXPECT_EQ(service.connect({"00008030-000000000000002E", false}), nullptr);
    PairedMobileDevices source(service);
    EXPECT_TRUE(source.read().isEmpty());
    if (previous.isNull())
        qunsetenv("USBMUXD_SOCKET_ADDRESS");
    else
        qputenv("USBMUXD_SOCKET_ADDRESS", previous);
}
