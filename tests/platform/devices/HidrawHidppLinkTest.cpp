/*
 * Checks the code that talks to real hidraw nodes, using a socket pair in place of a node. A
 * thread in ServedNode reads each report the link writes, looks up the scripted replies and writes
 * them back, so these tests run on real time. The link passes on just the requests the reader
 * needs, and HidppRequestGuard, tested here on its own, decides that from feature indexes it
 * learns out of lookups and their replies. The remaining tests cover the parsing of report
 * descriptors and HID IDs and a read of whatever the machine has.
 */
#include "platform/devices/HidrawHidppLink.h"
#include "platform/devices/HIDPPReader.h"
#include "platform/devices/HidppRequestGuard.h"
#include "platform/devices/HidrawLogitechBatteries.h"
#include "support/ScriptedHidppDevice.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using R = ScriptedHidppDevice;

// Replies come from another thread, so the reader needs a clock that really moves. The steady
// clock is not affected when the system time is set.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The device end of a socket pair standing in for a hidraw node: one report per read and write,
// answered from the script by a thread until the link closes its end.
class ServedNode {
public:
    // Keeps a reference to device for the thread, so the device must outlive this object.
    explicit ServedNode(ScriptedHidppDevice& device) {
        int ends[2];
        // SOCK_SEQPACKET keeps message boundaries, so one read returns one report as on a hidraw
        // node. A stream socket could join two replies into one read.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("socketpair");
        linkEnd = ends[0];
        m_deviceEnd = ends[1];
        // Started last, because serve() reads m_deviceEnd as soon as it runs.
        m_thread = std::thread([this, &device] { serve(device); });
    }
    // The join returns once serve() sees the other end closed. A link must therefore be destroyed
    // before its node, which the tests get by declaring it after the node.
    ~ServedNode() {
        m_thread.join();
        ::close(m_deviceEnd);
    }

    // Handed to the link, which closes it.
    int linkEnd = -1;

private:
    void serve(ScriptedHidppDevice& device) {
        // Large enough for a whole 20-byte report; a sequenced-packet socket would drop whatever
        // did not fit.
        char buffer[64];
        for (;;) {
            const ssize_t size = ::read(m_deviceEnd, buffer, sizeof buffer);
            // A read returns 0 after the link has closed its end, which is the normal way for the
            // thread to finish.
            if (size <= 0)
                return;
            for (const HidppReport& reply : device.answer(QByteArray(buffer, size))) {
                if (::write(m_deviceEnd, reply.bytes.constData(), static_cast<size_t>(reply.bytes.size())) <
                    0)
                    return;
            }
        }
    }

    int m_deviceEnd = -1;
    std::thread m_thread;
};

} // namespace

// Puts several disturbances into one successful read: a lookup reply without its report ID, an
// error ahead of the capabilities reply, and a status for another device index.
TEST(HidrawHidppLink, ReadsABatteryOverTheNode) {
    ScriptedHidppDevice device;
    const QByteArray lookup = R::report({0x11, 0xFF, 0x00, 0x01, 0x10, 0x04});
    device.on(lookup, {R::stripped(R::reply(lookup, {0x02}))});
    const QByteArray capabilities = R::report({0x11, 0xFF, 0x02, 0x01});
    device.on(capabilities, {R::error(capabilities), R::reply(capabilities, {})});
    const QByteArray status = R::report({0x11, 0xFF, 0x02, 0x11});
    // The first reply belongs to slot 1 and carries level 10. It has to be passed over for the
    // reading to be 88.
    device.on(status, {R::reply(R::report({0x11, 0x01, 0x02, 0x11}), {10}), R::reply(status, {88, 0, 1})});
    {
        // The inner block closes the link and then joins the thread, so that device.received()
        // below is not read while the thread may still be adding to it.
        ServedNode node(device);
        HidrawHidppLink link(node.linkEnd);
        HIDPPReader reader(link, steadyMs);
        EXPECT_EQ(reader.readBattery(HIDPPReader::kDirectIndex), (HidppBattery{88, true}));
    }
    // Exactly three requests means that none of the disturbances caused a resend.
    EXPECT_EQ(device.received(), (QList<QByteArray>{lookup, capabilities, status}));
}

TEST(HidrawHidppLink, SendsOnlyTheReadersRequests) {
    ScriptedHidppDevice device;
    device.feature(0xFF, HIDPPReader::kUnifiedBattery, 0x02);
    const QByteArray lookup = R::report({0x11, 0xFF, 0x00, 0x01, 0x10, 0x04});
    const QByteArray status = R::report({0x11, 0xFF, 0x02, 0x11});
    const QByteArray changeHost = R::report({0x11, 0xFF, 0x00, 0x01, 0x18, 0x14});
    const QByteArray unknownIndex = R::report({0x11, 0xFF, 0x03, 0x01});
    {
        ServedNode node(device);
        HidrawHidppLink link(node.linkEnd);
        // The order of the calls is the point here: the same status request is refused now and
        // accepted at the end, after the lookup has been sent and its reply received.
        EXPECT_FALSE(link.sendOutput(status)) << "no index known yet";
        EXPECT_FALSE(link.sendOutput(changeHost));
        EXPECT_FALSE(link.sendFeature(lookup)) << "a socket takes no feature report";
        EXPECT_TRUE(link.sendOutput(lookup));
        const std::optional<HidppReport> reply = link.receive(5000);
        // If this fails the test returns early, but the link is still destroyed before the node,
        // so the join in the node's destructor does not hang.
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->whole().toHex(), R::reply(lookup, {0x02, 0x00, 0x01}).bytes.toHex());
        EXPECT_FALSE(link.sendOutput(unknownIndex));
        EXPECT_TRUE(link.sendOutput(status)) << "learned from the lookup's reply";
    }
    // The refused reports must not show up at the device, not even as an attempt.
    EXPECT_EQ(device.received(), (QList<QByteArray>{lookup, status}));
}

TEST(HidppRequestGuard, LetsThroughOnlyReads) {
    HidppRequestGuard guard;
    // Plays one lookup and its reply through the guard. Both halves are needed in this order: the
    // reply carries the index but not the feature, which is known from the request alone.
    const auto learn = [&](quint8 device, int feature, quint8 index) {
        const QByteArray lookup = R::report({0x11, device, 0x00, 0x01, feature >> 8, feature & 0xFF});
        guard.sent(lookup);
        guard.received(R::reply(lookup, {index}).bytes);
    };
    // Indexes belong to one device: 2 is now the unified battery on 0xFF but means nothing on slot
    // 3, as a case below checks.
    learn(0xFF, 0x1004, 0x02);
    learn(0xFF, 0x0005, 0x05);
    learn(0x03, 0x1000, 0x06);
    // Index 0 says the feature is absent, so slot 3 gains no voltage requests from this. Looking
    // the feature up again stays allowed.
    learn(0x03, 0x1001, 0x00);

    const struct {
        const char* name;
        // A name offset of 0x4F is 79 and refused, since the longest name the reader takes has 79
        // bytes and its last offset is 78.
        QByteArray report;
        bool allowed;
    } cases[] = {
        {"lookup of the unified battery", R::report({0x11, 0xFF, 0x00, 0x01, 0x10, 0x04}), true},
        {"lookup of the level status at slot 6", R::report({0x11, 0x06, 0x00, 0x01, 0x10, 0x00}), true},
        {"lookup of the name", R::report({0x11, 0x01, 0x00, 0x01, 0x00, 0x05}), true},
        {"lookup of another feature", R::report({0x11, 0xFF, 0x00, 0x01, 0x18, 0x14}), false},
        {"root function 1", R::report({0x11, 0xFF, 0x00, 0x11, 0x10, 0x04}), false},
        {"lookup with trailing bytes", R::report({0x11, 0xFF, 0x00, 0x01, 0x10, 0x04, 0x01}), false},
        {"slot 7", R::report({0x11, 0x07, 0x00, 0x01, 0x10, 0x04}), false},
        {"another software id", R::report({0x11, 0xFF, 0x00, 0x02, 0x10, 0x04}), false},
        {"short report", R::report({0x11, 0xFF, 0x00, 0x01, 0x10, 0x04}).left(7), false},
        {"short report ID", R::report({0x10, 0xFF, 0x00, 0x01, 0x10, 0x04}), false},
        {"unified capabilities", R::report({0x11, 0xFF, 0x02, 0x01}), true},
        {"unified status", R::report({0x11, 0xFF, 0x02, 0x11}), true},
        {"unified function 2", R::report({0x11, 0xFF, 0x02, 0x21}), false},
        {"unified status with a parameter", R::report({0x11, 0xFF, 0x02, 0x11, 0x01}), false},
        {"unified index at another slot", R::report({0x11, 0x03, 0x02, 0x11}), false},
        {"name length", R::report({0x11, 0xFF, 0x05, 0x01}), true},
        {"name chunk", R::report({0x11, 0xFF, 0x05, 0x11, 0x10}), true},
        {"name chunk past the longest name", R::report({0x11, 0xFF, 0x05, 0x11, 0x4F}), false},
        {"name chunk with more parameters", R::report({0x11, 0xFF, 0x05, 0x11, 0x00, 0x01}), false},
        {"level status", R::report({0x11, 0x03, 0x06, 0x01}), true},
        {"level status function 1", R::report({0x11, 0x03, 0x06, 0x11}), false},
        {"lookup of the voltage", R::report({0x11, 0x03, 0x00, 0x01, 0x10, 0x01}), true},
        {"index never found", R::report({0x11, 0x03, 0x07, 0x01}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guard.allows(c.report), c.allowed) << c.name;
}

TEST(HidrawLogitechBatteries, DescriptorsAndHidIds) {
    const struct {
        const char* name;
        QByteArray descriptor;
        // The descriptor has to be walked item by item. The bytes 85 11 also occur inside the long
        // item's data, where a plain byte search would wrongly find them, and the two-byte form 86
        // 11 00 declares the same ID.
        bool hasLongReport;
    } descriptors[] = {
        {"short and long HID++ reports",
         QByteArray::fromHex("0600ff0901a1018510750895061500"
                             "26ff000901810009019100c0"
                             "0600ff0902a10185117508951315002600ff0902810009029100c0"),
         true},
        {"only the short report", QByteArray::fromHex("0600ff0901a10185107508950609018100c0"), false},
        {"a keyboard",
         QByteArray::fromHex("05010906a101850105071900"
                             "29ff150025ff75089506810000c0"),
         false},
        {"the ID inside a long item's data", QByteArray::fromHex("fe02008511c0"), false},
        {"a two-byte report ID item", QByteArray::fromHex("861100c0"), true},
        {"cut short", QByteArray::fromHex("85"), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : descriptors)
        EXPECT_EQ(HidrawLogitechBatteries::declaresReportId(c.descriptor, 0x11), c.hasLongReport) << c.name;

    const struct {
        const char* text;
        // A vendor of -1 marks text that must be rejected. That includes 0001046D, which does not
        // fit 16 bits and would become 046D if it were simply truncated.
        int vendor;
        int product;
    } ids[] = {
        {"0003:0000046D:0000C52B", 0x046D, 0xC52B},
        {"0005:0000046D:0000B023", 0x046D, 0xB023},
        {"0003:0000046D", -1, -1},
        {"0003:XYZ:0001", -1, -1},
        {"0003:0001046D:0000C52B", -1, -1},
        {"", -1, -1},
    };
    for (const auto& c : ids) {
        const std::optional<HidrawLogitechBatteries::HidId> id = HidrawLogitechBatteries::parseHidId(c.text);
        EXPECT_EQ(id.has_value(), c.vendor >= 0) << c.text;
        if (id) {
            EXPECT_EQ(id->vendor, c.vendor) << c.text;
            EXPECT_EQ(id->product, c.product) << c.text;
        }
    }
}

// With no readable device the loop has nothing to check and the test passes. Any reading that does
// come back must have an ID and a level.
TEST(HidrawLogitechBatteries, ReadsOnlyWhatThisUserMayOpen) {
    // Whatever this machine has: nodes this user may not open are skipped without a word.
    for (const BatteryDevice& reading : HidrawLogitechBatteries().read({})) {
        EXPECT_FALSE(reading.id.isEmpty());
        EXPECT_EQ(reading.sourceRank, 0);
        EXPECT_TRUE(reading.percent.has_value());
    }
}
