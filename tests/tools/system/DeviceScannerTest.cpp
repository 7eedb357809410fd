/*
 * Checks how readings of one device from several sources become a single entry, and how a scan
 * uses the sources and the cache. The table tests call merge and relativeAge directly, Pipeline
 * runs scan over fakes, and the last test puts the BlueZ readers on a mock service. In a scan the
 * Bluetooth report supplies names by address to other sources, devices of a known kind still
 * without a level are probed, fresh levels are remembered, and the cache fills what is left. A
 * lower rank marks the preferred source.
 */
#include "tools/system/DeviceScanner.h"
#include "platform/devices/BlueZBleBatteryProbe.h"
#include "platform/devices/BlueZBluetoothBatteries.h"
#include "platform/devices/DeviceSources.h"
#include "support/BlueZMock.h"
#include "support/TestPorts.h"
#include "tools/system/DeviceBatteryCache.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The fields without a default come first, so a row can stop after the rank and still mean a
// connected generic device without address or detail.
struct Reading {
    const char* name;
    std::optional<int> percent;
    int rank;
    std::optional<QString> address = std::nullopt;
    DevicePresence presence = DevicePresence::connected;
    std::optional<QString> detail = std::nullopt;
    DeviceKind kind = DeviceKind::generic;
};

BatteryDevice make(const Reading& r) {
    BatteryDevice d;
    d.name = QString::fromUtf8(r.name);
    // Without an address the id is built from the name, so two such readings of the same name also
    // share an id.
    d.id = r.address.value_or(QStringLiteral("id-") + d.name);
    d.percent = r.percent;
    d.sourceRank = r.rank;
    d.address = r.address;
    d.presence = r.presence;
    d.detail = r.detail;
    d.kind = r.kind;
    return d;
}

// Gives each device as name, level, rank, presence and detail, with "-" for a missing level or
// detail. Id, kind and charging are left out, so a test that cares about them has to check them
// separately.
QString describe(const QList<BatteryDevice>& devices) {
    QStringList out;
    for (const BatteryDevice& d : devices)
        out << QStringLiteral("%1 %2 r%3 %4 %5")
                   .arg(d.name, d.percent ? QString::number(*d.percent) : "-", QString::number(d.sourceRank),
                        presenceLabel(d.presence), d.detail.value_or("-"));
    return out.join(" | ");
}

} // namespace

// Readings join by address, or by name unless each has its own full address. The level comes from
// the lowest rank that has one, while the entry keeps the lowest rank of all its readings: a
// cached 55 at rank 4 joined to a silent reading at rank 3 gives "55 r3". At equal rank the
// earlier level stays, 40 over 70. Connected wins over paired.
TEST(DeviceMerge, CombinesReadingsOfOneDevice) {
    const QString a1 = "aa:bb:cc:dd:ee:01", a2 = "aa:bb:cc:dd:ee:02";
    const struct {
        const char* name;
        std::vector<Reading> readings;
        const char* result;
    } cases[] = {
        {"a report without level meets the registry's level",
         {{"Mouse", 60, 0, a1}, {"Desk Mouse", std::nullopt, 3, a1, DevicePresence::paired, "Paired"}},
         "Desk Mouse 60 r0 Connected Paired"},
        {"same name, no address: the first level stays at equal rank",
         {{"Keys", 40, 1}, {"Keys", 70, 1}},
         "Keys 40 r1 Connected -"},
        {"a lower rank wins the level", {{"Keys", 40, 1}, {"Keys", 70, 0}}, "Keys 70 r0 Connected -"},
        {"Accessory takes the other name",
         {{"Accessory", 10, 0, a1}, {"MX", std::nullopt, 3, a1}},
         "MX 10 r0 Connected -"},
        {"a longer name stays",
         {{"MX Master 3", 10, 0, a1}, {"MX", std::nullopt, 3, a1}},
         "MX Master 3 10 r0 Connected -"},
        {"two of one model with their own addresses stay two",
         {{"K380", 50, 1, a1}, {"K380", 80, 1, a2}},
         "K380 50 r1 Connected - | K380 80 r1 Connected -"},
        {"one address and one without join by name",
         {{"K380", std::nullopt, 3, a1, DevicePresence::paired}, {"K380", 80, 0}},
         "K380 80 r0 Connected -"},
        {"empty names never match",
         {{"’", 10, 0, std::nullopt, DevicePresence::connected, std::nullopt, DeviceKind::keyboard},
          {"!", 20, 0, std::nullopt, DevicePresence::connected, std::nullopt, DeviceKind::mouse}},
         "’ 10 r0 Connected - | ! 20 r0 Connected -"},
        {"a cached level brings its age",
         {{"Keys", std::nullopt, 3, a1, DevicePresence::paired, "Paired"},
          {"Keys", 55, 4, a1, DevicePresence::paired, "Last seen 2h ago"}},
         "Keys 55 r3 Paired Last seen 2h ago"},
        {"a live level keeps its own detail over a cached one",
         {{"Keys", 70, 1, a1, DevicePresence::connected, "Charging"},
          {"Keys", 55, 4, a1, DevicePresence::paired, "Last seen 2h ago"}},
         "Keys 70 r1 Connected Charging"},
        // "M" is renamed "MX" after the name entry "MX" (40 %) was stored; the last reading's short
        // address finds the renamed entry by name, and the name entry it replaces brings its level.
        {"the name entry folds into the entry found by name",
         {{"M", std::nullopt, 3, a1, DevicePresence::paired},
          {"MX", 40, 0},
          {"MX", std::nullopt, 1, a1},
          {"MX", std::nullopt, 2, QString("zz")}},
         "MX 40 r0 Connected -"},
    };
    // Keep the order of the readings within a row, since the first one founds the entry and wins
    // ties. The longer name is kept, except that "Accessory" gives way even to the shorter "MX".
    for (const auto& c : cases) {
        QList<BatteryDevice> readings;
        for (const Reading& r : c.readings)
            readings.append(make(r));
        EXPECT_EQ(describe(DeviceScanner::merge(readings)), QString::fromUtf8(c.result)) << c.name;
    }
}

// Ages are cut, not rounded: 3599 seconds are 59.98 minutes and show as 59m, and 86399 seconds
// show as 23h. From 2592000 seconds, which is 30 days, the text is only "recently". A negative age
// counts as "just now".
TEST(DeviceMerge, RelativeAge) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{-5, "just now"},  {59.9, "just now"},   {60, "1m ago"},
                 {3599, "59m ago"}, {3600, "1h ago"},     {86399, "23h ago"},
                 {86400, "1d ago"}, {2591999, "29d ago"}, {2592000, "recently"}};
    for (const auto& c : cases)
        EXPECT_EQ(DeviceScanner::relativeAge(1000, 1000 + c.seconds), c.text) << c.seconds;

    // Times from an edited cache: beyond any integer, infinite or no number at all.
    const double now = 1'700'000'000;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double then;
        const char* text;
    } edited[] = {
        {-1e300, "recently"}, {1e300, "just now"}, {-inf, "recently"}, {inf, "just now"}, {nan, "recently"}};
    // The age is now minus then, so a far past time gives a huge age and a future one a negative
    // age. The bounds have to be tested before the age becomes an integer, because C++ leaves that
    // conversion undefined for such values. NaN needs care as well, since every ordered comparison
    // with it is false.
    for (const auto& c : edited)
        EXPECT_EQ(DeviceScanner::relativeAge(c.then, now), c.text) << c.then;
}

namespace {

class Pipeline : public ::testing::Test {
protected:
    // The cache and the scanner are built from ports, so ports has to be declared before them; the
    // order in this list does not decide it. The clock reads now when it is called, so a test can
    // move time between scans.
    Pipeline()
        : cache(*ports.defaults, [this] { return now; })
        , scanner(ports.deviceSources, ports.systemBattery, ports.acPower, cache) {}

    TestPorts ports;
    double now = 1'700'000'000;
    DeviceBatteryCache cache;
    DeviceScanner scanner;
};

} // namespace

TEST_F(Pipeline, NamesProbesRemembersThenFills) {
    const QString address = "aa:bb:cc:dd:ee:01";
    // The keyboard gets its level from the registry and the mouse only from the probe. The speaker
    // is generic, so it is not probed and stays without a level.
    ports.bluetooth.readings.report = {
        make({"Desk Keyboard", std::nullopt, 3, "aabbccddee01", DevicePresence::paired, "Paired",
              DeviceKind::keyboard}),
        make({"Sleepy Mouse", std::nullopt, 3, "aabbccddee02", DevicePresence::paired, "Paired",
              DeviceKind::mouse}),
        make({"Speaker", std::nullopt, 3, "aabbccddee03", DevicePresence::connected, "Connected"}),
    };
    ports.registry.devices = {make({"Desk Keyboard", 64, 0, "aabbccddee01", DevicePresence::connected,
                                    std::nullopt, DeviceKind::keyboard})};
    ports.probe.levels = {{"Sleepy Mouse", 33}};
    ports.systemBattery.reading = SystemBatteryReading{87, {}};
    ports.acPower.onMains = false;

    const DeviceScanResult first = scanner.scan();
    // The registry was given this name from the Bluetooth report, so the report has to be read
    // before the registry.
    EXPECT_EQ(ports.registry.namesSeen.value("aabbccddee01"), "Desk Keyboard");
    EXPECT_EQ(ports.powerSources.namesSeen.size(), 3);
    ASSERT_EQ(ports.probe.asked.size(), 1);
    ASSERT_EQ(ports.probe.asked[0].size(), 1) << "only a known kind without a level is probed";
    EXPECT_EQ(ports.probe.asked[0][0].name, "Sleepy Mouse");
    EXPECT_EQ(ports.probe.lastTimeoutMs, 2500);
    // The connected speaker stands ahead of the paired mouse although the report lists it later.
    // The probed level carries rank 1.
    EXPECT_EQ(
        describe(first.peripherals),
        "Desk Keyboard 64 r0 Connected Paired | Speaker - r3 Connected Connected | Sleepy Mouse 33 r1 Paired "
        "Paired");
    ASSERT_TRUE(first.mac.has_value());
    EXPECT_EQ(first.mac->id, "this-mac");
    EXPECT_EQ(first.mac->percent, 87);
    // Follows the mains state set above, not the level.
    EXPECT_FALSE(first.mac->charging);
    EXPECT_EQ(first.mac->kind, DeviceKind::mac);

    // Later the keyboard sleeps and the probe finds nothing: the cache fills both with their age.
    now += 7200;
    // With the registry and the probe emptied, 64 and 33 can only come from what the first scan
    // remembered. The clock has moved 7200 seconds, which gives "2h ago".
    ports.registry.devices.clear();
    ports.probe.levels.clear();
    ports.systemBattery.reading.reset();
    const DeviceScanResult second = scanner.scan();
    EXPECT_FALSE(second.mac.has_value());
    // Both devices keep rank 3 from the report, and their "Paired" detail gives way to the age
    // that comes with a cached level. The speaker never had a level to remember, so its line is
    // unchanged.
    EXPECT_EQ(describe(second.peripherals),
              "Speaker - r3 Connected Connected | Desk Keyboard 64 r3 Paired Last "
              "seen 2h ago | Sleepy Mouse 33 r3 Paired Last seen 2h ago");
}

TEST_F(Pipeline, NothingToProbeNoProbe) {
    ports.bluetooth.readings.report = {make({"Thing", std::nullopt, 3, "aabbccddee03"})};
    scanner.scan();
    EXPECT_TRUE(ports.probe.asked.isEmpty()) << "generic devices are never probed";
    EXPECT_FALSE(ports.defaults->contains(DeviceBatteryCache::kKey)) << "no level, nothing written";
}

TEST_F(Pipeline, LogitechAndPhoneReadingsFollowTheReport) {
    ports.bluetooth.readings.report = {
        make({"MX Keys", std::nullopt, 3, "aabbccddee07", DevicePresence::paired, "Paired",
              DeviceKind::keyboard}),
        make({"Ann's iPhone", std::nullopt, 3, "aabbccddee08", DevicePresence::nearby, "Nearby",
              DeviceKind::phone}),
    };
    ports.registry.devices = {make({"MX Anywhere", 40, 0})};
    // This reading has no address, so it can join the report's entry only by name.
    BatteryDevice keys = make(
        {"MX Keys", 70, 0, std::nullopt, DevicePresence::connected, "Bolt Receiver", DeviceKind::keyboard});
    // Differs from the id in the report, so the check at the end shows which of the two survives
    // the merge.
    keys.id = "hidpp-receiver-abc-1";
    const BatteryDevice mouse = make(
        {"MX Anywhere", 90, 0, std::nullopt, DevicePresence::connected, "Bolt Receiver", DeviceKind::mouse});
    ports.logitech.devices = {keys, mouse};
    ports.phones.devices = {make(
        {"Ann's iPhone", 50, 0, std::nullopt, DevicePresence::continuity, std::nullopt, DeviceKind::phone})};

    // MX Keys takes both 70 and the receiver detail, because rank 0 beats the report's rank 3. MX
    // Anywhere keeps the registry's 40 over 90 but gains the detail that the registry did not
    // have. The phone's level arrives without a detail, so "Nearby" from the report stays.
    const DeviceScanResult result = scanner.scan();
    EXPECT_EQ(ports.logitech.namesSeen.value("aabbccddee07"), "MX Keys");
    // The report founds the entries and their ids; at equal rank the earlier registry level stays.
    EXPECT_EQ(describe(result.peripherals),
              "MX Keys 70 r0 Connected Bolt Receiver | MX Anywhere 40 r0 Connected Bolt Receiver | "
              "Ann's iPhone 50 r0 USB or Wi-Fi Nearby");
    ASSERT_EQ(result.peripherals.size(), 3);
    EXPECT_EQ(result.peripherals[0].id, "aabbccddee07");
    EXPECT_EQ(result.peripherals[2].id, "aabbccddee08");
    EXPECT_TRUE(ports.probe.asked.isEmpty()) << "every device has a level";
}

// The whole scan over BlueZ: a sleeping "Sleepy Mouse" neither shows nor keeps the level that a
// connected "Mouse" reports for itself.
TEST(DeviceScanOverBlueZ, ALevelStaysWithItsOwnDevice) {
    // Declared first and therefore destroyed last, after the readers that use its connection.
    BlueZMock bluez;
    ASSERT_TRUE(bluez.start());
    // This name is contained in the other device's name, so matching on part of a name would lend
    // the 50 to the sleeping mouse.
    bluez.addDevice("11:22:33:44:55:01", "Mouse",
                    {{"Paired", true}, {"Connected", true}, {"Icon", "input-mouse"}}, 50);
    bluez.addDevice("11:22:33:44:55:02", "Sleepy Mouse", {{"Paired", true}, {"Icon", "input-mouse"}},
                    std::nullopt, false);
    TestPorts ports;
    BlueZBluetoothBatteries bluetooth(bluez.connection());
    BlueZBleBatteryProbe probe(bluez.connection());
    // Only the Bluetooth report and the probe work on the mock service; the other four sources are
    // fakes this test leaves unfilled.
    DeviceSources sources{bluetooth, ports.powerSources, ports.registry, probe, ports.logitech, ports.phones};
    DeviceBatteryCache cache(*ports.defaults, [] { return 1'700'000'000.0; });
    DeviceScanner scanner(sources, ports.systemBattery, ports.acPower, cache);

    EXPECT_EQ(describe(scanner.scan().peripherals).toStdString(),
              "Mouse 50 r1 Connected - | Sleepy Mouse - r3 Paired Paired");
    // The level is remembered under both keys of "Mouse". A key for the sleeping mouse in this
    // list would mean that it had been given a level that is not its own.
    QStringList cached = cache.load().keys();
    cached.sort();
    EXPECT_EQ(cached.join(' ').toStdString(), "addr-112233445501 name-mouse");
}
