/*
 * Checks how LogitechHidppDevice turns the description of a node and the reader's answers into
 * battery readings. A receiver is asked at slots 1 to 6 and gives one reading for each slot with a
 * level, while a direct device is asked at index 0xFF and gives at most one. The helpers script a
 * level and a name for one index, and readAll() runs the whole read on a fake clock. Names, IDs,
 * addresses and device kinds are then compared, including the fallbacks used when a device tells
 * little about itself.
 */
#include "platform/devices/LogitechHidppDevice.h"
#include "platform/devices/HIDPPReader.h"
#include "support/ScriptedHidppDevice.h"

#include <gtest/gtest.h>

namespace {

using R = ScriptedHidppDevice;

// The defaults describe a node with Logitech's vendor ID, a product ID and neither uniq nor
// serial, so a case spells out just what it changes.
LogitechHidppDevice describe(const QString& product, QString uniq = {}, QString serial = {},
                             std::optional<quint16> productId = 0xC548, quint16 vendor = 0x046D) {
    LogitechHidppDevice device;
    device.vendorId = vendor;
    device.productId = productId;
    device.product = product;
    device.uniq = std::move(uniq);
    device.serial = std::move(serial);
    return device;
}

void unified(ScriptedHidppDevice& device, quint8 index, int level) {
    device.feature(index, HIDPPReader::kUnifiedBattery, 0x02);
    const QByteArray capabilities = R::report({0x11, index, 0x02, 0x01});
    // An empty reply is enough here. The reader needs some answer to the capabilities request
    // before it goes on to the status.
    device.on(capabilities, {R::reply(capabilities, {})});
    const QByteArray status = R::report({0x11, index, 0x02, 0x11});
    device.on(status, {R::reply(status, {level, 0, 0})});
}

// Scripts a single chunk at offset 0, so the name may have at most 16 bytes.
void named(ScriptedHidppDevice& device, quint8 index, const QByteArray& name) {
    device.feature(index, HIDPPReader::kDeviceName, 0x05);
    const QByteArray length = R::report({0x11, index, 0x05, 0x01});
    device.on(length, {R::reply(length, {static_cast<int>(name.size())})});
    const QByteArray chunk = R::report({0x11, index, 0x05, 0x11, 0});
    HidppReport reply = R::reply(chunk, {});
    // The name overwrites the padding after the four header bytes, which keeps the report at its
    // full length.
    reply.bytes.replace(4, name.size(), name);
    device.on(chunk, {reply});
}

// Time passes in the now variable alone, so waiting for silent slots does not slow the tests down.
QList<BatteryDevice> readAll(const LogitechHidppDevice& described, ScriptedHidppDevice& device,
                             const NamesByAddress& names) {
    qint64 now = 0;
    FakeHidppLink link(device, now);
    HIDPPReader reader(link, [&] { return now; });
    return described.readBatteries(reader, names);
}

} // namespace

TEST(LogitechHidppDevice, ReceiverOrDirectAddressAndKey) {
    const struct {
        LogitechHidppDevice device;
        // Needs the Logitech vendor ID as well as a matching product name: "USB Receiver" from
        // vendor 0x1234 is neither a receiver nor a direct device.
        bool receiver;
        bool direct;
        // Taken from uniq or else from serial, in lower case without separators, and only if it
        // has the form of a full address. "12:34" is too short and gives none.
        std::optional<QString> address;
        // The serial reduced to lower-case letters and digits, so "ABC-123" gives "abc123".
        // Without one it is the product ID as four hex digits, such as "0001", and without either
        // "unknown". The uniq value does not count.
        const char* key;
    } cases[] = {
        {describe("USB Receiver"), true, false, std::nullopt, "c548"},
        {describe("Logi Bolt Receiver", {}, "ABC-123"), true, false, std::nullopt, "abc123"},
        {describe("Logitech BOLT", {}, {}, std::nullopt), true, false, std::nullopt, "unknown"},
        {describe("MX Keys Mini", "AA:BB:CC:DD:EE:FF"), false, true, QString("aabbccddeeff"), "c548"},
        {describe("MX Keys Mini", "", "AA:BB:CC:DD:EE:FF"), false, true, QString("aabbccddeeff"),
         "aabbccddeeff"},
        {describe("MX Keys Mini", "1234", "12:34"), false, true, std::nullopt, "1234"},
        {describe("USB Receiver", {}, {}, 0x0001, 0x1234), false, false, std::nullopt, "0001"},
        {describe(""), false, true, std::nullopt, "c548"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.product.toStdString() + " " + c.device.serial.toStdString());
        EXPECT_EQ(c.device.isReceiver(), c.receiver);
        EXPECT_EQ(c.device.isDirectDevice(), c.direct);
        EXPECT_EQ(c.device.address(), c.address);
        EXPECT_EQ(c.device.receiverKey(), c.key);
    }
}

// Two of six slots answer. Silent slots, including those before and between them, must neither end
// the scan nor produce readings.
TEST(LogitechHidppDevice, ReceiverSlotsAnswerOneByOne) {
    ScriptedHidppDevice device;
    unified(device, 2, 64);
    named(device, 2, "MX Keys S");
    // Slot 4 has a level but no readable name; the report's keyboard is no name for it.
    device.feature(4, HIDPPReader::kBatteryStatus, 0x03);
    const QByteArray status = R::report({0x11, 0x04, 0x03, 0x01});
    device.on(status, {R::reply(status, {25, 0, 1})});
    const NamesByAddress names{{"aabbccddeeff", "Desk Keyboard"}};

    // The doubled space in the product name is deliberate: the detail below must come out with a
    // single one.
    const QList<BatteryDevice> readings =
        readAll(describe("Logi  Bolt Receiver", {}, "ABC-123"), device, names);
    ASSERT_EQ(readings.size(), 2);
    EXPECT_EQ(readings[0].id, "hidpp-receiver-abc123-2");
    EXPECT_EQ(readings[0].name, "MX Keys S");
    EXPECT_EQ(readings[0].percent, 64);
    // The kind follows from the name the device reported; slot 4 has no such name and stays
    // generic.
    EXPECT_EQ(readings[0].kind, DeviceKind::keyboard);
    EXPECT_EQ(readings[0].detail, "Logi Bolt Receiver");
    EXPECT_EQ(readings[1].id, "hidpp-receiver-abc123-4");
    // The fallback name carries the slot number, which keeps several nameless devices on one
    // receiver apart.
    EXPECT_EQ(readings[1].name, "Logitech Device 4");
    EXPECT_EQ(readings[1].percent, 25);
    EXPECT_TRUE(readings[1].charging);
    EXPECT_EQ(readings[1].kind, DeviceKind::generic);
    for (const BatteryDevice& reading : readings) {
        EXPECT_EQ(reading.presence, DevicePresence::connected);
        EXPECT_EQ(reading.sourceRank, 0);
        EXPECT_FALSE(reading.address.has_value());
    }
    for (int slot = 1; slot <= 6; ++slot)
        EXPECT_TRUE(device.received().contains(R::report({0x11, slot, 0x00, 0x01, 0x10, 0x04}))) << slot;
    EXPECT_FALSE(device.received().contains(R::report({0x11, 0xFF, 0x00, 0x01, 0x10, 0x04})))
        << "a receiver is not asked at the direct index";
}

TEST(LogitechHidppDevice, DirectDeviceNameAndId) {
    const struct {
        LogitechHidppDevice device;
        NamesByAddress names;
        // The address when there is one, otherwise "hidpp-" and the name in lower case without
        // spaces.
        const char* id;
        // A name listed for the device's address wins over the product name, and an empty product
        // name ends in a generic one. The second case has an address missing from the list, so it
        // keeps its product name.
        const char* name;
        std::optional<QString> address;
        // Worked out from the final name, not the model: "MX Master 3" alone is generic, but the
        // same product is a mouse once its listed name says so.
        DeviceKind kind;
    } cases[] = {
        {describe("MX Master 3", {}, "AA:BB:CC:DD:EE:FF"),
         {{"aabbccddeeff", "Anna's Mouse"}},
         "aabbccddeeff",
         "Anna's Mouse",
         QString("aabbccddeeff"),
         DeviceKind::mouse},
        {describe("MX Master 3", "11:22:33:44:55:66"),
         {{"aabbccddeeff", "Anna's Mouse"}},
         "112233445566",
         "MX Master 3",
         QString("112233445566"),
         DeviceKind::generic},
        {describe(" Wireless  Keyboard K270 "),
         {},
         "hidpp-wirelesskeyboardk270",
         "Wireless Keyboard K270",
         std::nullopt,
         DeviceKind::keyboard},
        {describe(""), {}, "hidpp-logitechdevice", "Logitech Device", std::nullopt, DeviceKind::generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHidppDevice device;
        unified(device, 0xFF, 77);
        const QList<BatteryDevice> readings = readAll(c.device, device, c.names);
        // Stops the test before readings[0] is used on an empty list.
        ASSERT_EQ(readings.size(), 1);
        EXPECT_EQ(readings[0].id, c.id);
        EXPECT_EQ(readings[0].name, c.name);
        EXPECT_EQ(readings[0].address, c.address);
        EXPECT_EQ(readings[0].kind, c.kind);
        EXPECT_EQ(readings[0].percent, 77);
        EXPECT_FALSE(readings[0].detail.has_value());
    }

    ScriptedHidppDevice silent;
    EXPECT_TRUE(readAll(describe("MX Anywhere 3"), silent, {}).isEmpty()) << "no level, no reading";
    EXPECT_TRUE(readAll(describe("MX Anywhere 3", {}, {}, 0x4082, 0x045E), silent, {}).isEmpty())
        << "another vendor's device is never read";
}
