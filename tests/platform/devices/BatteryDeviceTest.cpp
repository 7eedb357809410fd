/*
 * Checks the plain functions around BatteryDevice: the symbol, colour and subtitle drawn from a
 * level, the cleaning and comparing of names and addresses, the guess of a device's kind, and the
 * order of the list. No bus or file is involved; each test feeds values in and compares results.
 * Rows are chosen around the borders between two outcomes, so moving a threshold by one should
 * break a row.
 */
#include "platform/devices/BatteryDevice.h"

#include <gtest/gtest.h>

namespace {

// The name doubles as the id, and detail, address and charging keep their defaults, so tests set
// just what they look at.
BatteryDevice device(const QString& name, std::optional<int> percent, DeviceKind kind = DeviceKind::generic,
                     DevicePresence presence = DevicePresence::connected) {
    BatteryDevice d;
    d.id = name;
    d.name = name;
    d.percent = percent;
    d.kind = kind;
    d.presence = presence;
    return d;
}

} // namespace

TEST(BatteryDevice, LevelSymbolColourAndSubtitle) {
    // The colour is red at 24, orange from 25 to 50 and green from 51, while the symbols change at
    // other levels: 79 still shows 75percent and 80 shows 100percent. Charging overrides both, so
    // 20 gives the full bolt symbol in green, but only when there is a level: the first row
    // charges without one and stays grey and empty.
    const struct {
        std::optional<int> percent;
        bool charging;
        std::optional<QString> detail;
        const char* symbol;
        QRgb color;
        const char* subtitle;
    } cases[] = {
        {std::nullopt, true, std::nullopt, "battery.0percent", 0x8E8E96, "Connected"},
        {50, false, std::nullopt, "battery.75percent", 0xFF9F0A, "Connected"},
        {51, false, std::nullopt, "battery.75percent", 0x32D74B, "Connected"},
        {20, true, std::nullopt, "battery.100percent.bolt", 0x32D74B, "Connected"},
        {80, false, QString("Case 60% · Buds 80%"), "battery.100percent", 0x32D74B, "Case 60% · Buds 80%"},
        {79, false, QString(""), "battery.75percent", 0x32D74B, "Connected"},
        {25, false, std::nullopt, "battery.50percent", 0xFF9F0A, "Connected"},
        {24, false, QString("Case waiting for level"), "battery.25percent", 0xFF453A, "Connected"},
        {85, false, QString("AirPods · Wake To Update"), "battery.100percent", 0x32D74B, "Connected"},
        {std::nullopt, false, QString("AirPods · wake to update"), "battery.0percent", 0x8E8E96,
         "AirPods · wake to update"},
        {9, false, std::nullopt, "battery.0percent", 0xFF453A, "Connected"},
    };
    for (const auto& c : cases) {
        BatteryDevice d = device("Mouse", c.percent);
        d.charging = c.charging;
        d.detail = c.detail;
        // Rows are told apart by their level in a failure message; -1 stands for no level.
        SCOPED_TRACE(c.percent.value_or(-1));
        EXPECT_EQ(batterySymbol(d), c.symbol);
        // QColor::fromRgb ignores alpha, so the table can give colours as plain RRGGBB and still
        // compare equal to opaque ones.
        EXPECT_EQ(levelColor(d), QColor::fromRgb(c.color));
        EXPECT_EQ(deviceSubtitle(d), QString::fromUtf8(c.subtitle));
    }
}

TEST(BatteryDevice, TextFunctions) {
    // Besides trimming and collapsing whitespace, the space before an apostrophe goes away; the
    // next line shows the same with no-break spaces.
    EXPECT_EQ(cleanDeviceName("  Bob \u2019s  Keyboard\n"), "Bob\u2019s Keyboard");
    EXPECT_EQ(cleanDeviceName("Ann 's\u00a0\u00a0\u00a0Mouse"), "Ann's Mouse");
    // The normalized form is for comparing: lower case, without spaces or apostrophes, but keeping
    // letters outside ASCII. A name made only of such dropped characters becomes empty.
    EXPECT_EQ(normalizedDeviceName("Jane\u2019s AirPods Pro"), "janesairpodspro");
    EXPECT_EQ(normalizedDeviceName("Ünïcode Maus 2"), "ünïcodemaus2");
    EXPECT_EQ(normalizedDeviceName(" ’ "), "");
    EXPECT_EQ(normalizedAddress("AA:BB:CC:11:22:33"), "aabbcc112233");
    EXPECT_EQ(normalizedAddress("aa-bb-cc-11-22-33"), "aabbcc112233");
    EXPECT_EQ(normalizedAddress("xyz"), "");
    // The explicit length is needed because the data holds a zero byte; without it the array would
    // end after A1 B2.
    EXPECT_EQ(hexString(QByteArray("\xA1\xB2\x00\x0f", 4)), "a1b2000f");

    // A name can contain several hints, and the order of the checks decides: keyboard wins over
    // mouse, trackpad over mouse, and watch over phone. The type settles it where the name says
    // nothing, as with "Desk".
    const struct {
        const char* name;
        std::optional<QString> type;
        DeviceKind kind;
    } kinds[] = {
        {"Mouse Keys", std::nullopt, DeviceKind::keyboard},
        {"Desk", QString("Headphones"), DeviceKind::headphones},
        {"MacBook Pro", std::nullopt, DeviceKind::generic},
        {"Magic Trackpad", std::nullopt, DeviceKind::trackpad},
        {"Trackpad Mouse", std::nullopt, DeviceKind::trackpad},
        {"Galaxy Buds", std::nullopt, DeviceKind::headphones},
        {"Pixel", QString("mobile phone"), DeviceKind::phone},
        {"Watch iPhone", std::nullopt, DeviceKind::watch},
        {"Tab S8", QString("Tablet"), DeviceKind::tablet},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(classifyKind(k.name, k.type), k.kind) << k.name;
}

TEST(BatteryDevice, KindsAndPresencesRoundTrip) {
    // The kinds are listed by hand, so a new one is covered only once it is added here.
    for (const DeviceKind kind : {DeviceKind::mac, DeviceKind::keyboard, DeviceKind::mouse,
                                  DeviceKind::trackpad, DeviceKind::headphones, DeviceKind::phone,
                                  DeviceKind::tablet, DeviceKind::watch, DeviceKind::generic})
        EXPECT_EQ(kindFromStoredName(kindStoredName(kind)), kind);
    // Stored names are matched with their exact case.
    EXPECT_FALSE(kindFromStoredName("Mouse").has_value());
    EXPECT_EQ(kindSymbol(DeviceKind::mouse), "magicmouse");
    EXPECT_EQ(kindTint(DeviceKind::watch), QColor(0xFF, 0x37, 0x5F));
    EXPECT_EQ(presenceFromRaw(2), DevicePresence::nearby);
    EXPECT_FALSE(presenceFromRaw(4).has_value());
    EXPECT_FALSE(presenceFromRaw(-1).has_value());
    EXPECT_EQ(presenceLabel(DevicePresence::continuity), "USB or Wi-Fi");
}

TEST(BatteryDevice, ListOrder) {
    QList<BatteryDevice> devices = {
        device("Z", std::nullopt, DeviceKind::keyboard),
        device("Nearby Keys", 40, DeviceKind::keyboard, DevicePresence::nearby),
        device("Mouse 10", 50, DeviceKind::mouse),
        device("B", 50, DeviceKind::mouse),
        device("Mouse 2", 50, DeviceKind::mouse),
        device("Z Keys", 90, DeviceKind::keyboard),
        device("Laptop", 70, DeviceKind::mac),
        device("Thing", 70, DeviceKind::generic),
        device("Paired", std::nullopt, DeviceKind::keyboard, DevicePresence::paired),
        device("Phone", std::nullopt, DeviceKind::phone, DevicePresence::continuity),
    };
    sortDevices(devices);
    QStringList names;
    for (const BatteryDevice& d : devices)
        names << d.name;
    // Presence sorts first: connected, continuity, nearby, paired. That is why "Nearby Keys" with
    // 40 comes after "Z" without a level. Among connected devices, those with a level lead, then
    // kind counts, so the keyboard at 90 precedes mice at 50. Equal devices sort by name with
    // numbers compared as numbers, putting "Mouse 2" before "Mouse 10".
    EXPECT_EQ(names, (QStringList{"Z Keys", "B", "Mouse 2", "Mouse 10", "Laptop", "Thing", "Z", "Phone",
                                  "Nearby Keys", "Paired"}));
}
