/*
 * Runs HIDPPReader against a scripted device and a clock that is a plain variable, so requests,
 * replies and waiting times can be checked exactly without hardware. A test first registers
 * replies keyed by the request bytes on ScriptedHidppDevice, then puts a FakeHidppLink between it
 * and a reader and compares what the reader returns. Some tests also compare the requests the
 * device received or the time on the clock, which the link and the reader share. The table-driven
 * tests that use a reader build a new device, clock and link for each case, because scripts and
 * received requests pile up in the device. The voltage test needs none of this and calls a static
 * function.
 */
#include "platform/devices/HIDPPReader.h"
#include "support/ScriptedHidppDevice.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using R = ScriptedHidppDevice;

// The members must stay in this order: link is built from device and now, and reader from link.
// The reader's clock returns the same now that was given to the link, so time the link lets pass
// is time the reader sees.
class Reader : public ::testing::Test {
protected:
    // Returns the whole history, so a caller interested in one call notes the count beforehand and
    // cuts the earlier requests off with mid().
    QStringList sent() const {
        QStringList hex;
        for (const QByteArray& request : device.received())
            hex.append(QString::fromLatin1(request.toHex()));
        return hex;
    }

    ScriptedHidppDevice device;
    qint64 now = 0;
    FakeHidppLink link{device, now};
    HIDPPReader reader{link, [this] { return now; }};
};

// Scripts a unified-battery device at `index`: the feature at 2, capabilities, and the status reply.
void unifiedReply(ScriptedHidppDevice& device, quint8 index, const HidppReport& status) {
    // The index given here, 2, comes back as the third byte of the requests below. Their fourth
    // byte holds the function in the high half and the software ID 1 in the low half, so 0x01 is
    // function 0 and 0x11 is function 1.
    device.feature(index, HIDPPReader::kUnifiedBattery, 0x02);
    const QByteArray capabilities = R::report({0x11, index, 0x02, 0x01});
    device.on(capabilities, {R::reply(capabilities, {0x0F, 0x00})});
    // The status is taken as a finished report rather than as parameters, so that a caller can
    // hand in one that was cut short.
    device.on(R::report({0x11, index, 0x02, 0x11}), {status});
}

// The status values follow the four header bytes. The cases below show how they are read: the
// first is the level, and a 1 as the third or the fourth makes the battery count as charging.
void unified(ScriptedHidppDevice& device, quint8 index, std::initializer_list<int> status) {
    unifiedReply(device, index, R::reply(R::report({0x11, index, 0x02, 0x11}), status));
}

} // namespace

// Pins the wire format. The four features sit on different device indexes, so one shared script
// can serve all cases without two replies competing for the same request.
TEST_F(Reader, SendsEachKindOfRequestAsExactBytes) {
    unified(device, 0xFF, {55, 0x08, 0x00});
    device.feature(3, HIDPPReader::kBatteryStatus, 0x06);
    const QByteArray status = R::report({0x11, 0x03, 0x06, 0x01});
    device.on(status, {R::reply(status, {40, 35, 0x00})});
    device.feature(2, HIDPPReader::kBatteryVoltage, 0x07);
    const QByteArray voltage = R::report({0x11, 0x02, 0x07, 0x01});
    // 0x0FA0 is 4000 mV, which the voltage table turns into the 81 % expected below.
    device.on(voltage, {R::reply(voltage, {0x0F, 0xA0, 0x00})});
    device.feature(5, HIDPPReader::kDeviceName, 0x04);
    const QByteArray length = R::report({0x11, 0x05, 0x04, 0x01});
    // A name of 20 bytes does not fit one reply, which carries 16. The reader therefore asks at
    // offset 0, gets "Wireless Mouse M", and asks again at offset 16 (0x10) for the remaining
    // "2024".
    device.on(length, {R::reply(length, {20})});
    const QByteArray first = R::report({0x11, 0x05, 0x04, 0x11, 0});
    device.on(first, {R::reply(first, {'W', 'i', 'r', 'e', 'l', 'e', 's', 's', ' ', 'M', 'o', 'u', 's', 'e',
                                       ' ', 'M'})});
    const QByteArray second = R::report({0x11, 0x05, 0x04, 0x11, 16});
    device.on(second, {R::reply(second, {'2', '0', '2', '4'})});

    const struct {
        const char* kind;
        std::function<bool()> call;
        // Full 20-byte reports in hex, in the order they are sent. A feature lookup comes first
        // each time, since the index it returns is needed to build the requests after it.
        QStringList requests;
    } cases[] = {
        {"unified battery",
         [&] {
             return reader.unifiedBattery(0xFF) == HidppBattery{55, false};
         },
         {"11ff000110040000000000000000000000000000", "11ff020100000000000000000000000000000000",
          "11ff021100000000000000000000000000000000"}},
        {"battery level status",
         [&] {
             return reader.batteryStatus(3) == HidppBattery{40, false};
         },
         {"1103000110000000000000000000000000000000", "1103060100000000000000000000000000000000"}},
        {"battery voltage",
         [&] {
             return reader.batteryVoltage(2) == HidppBattery{81, false};
         },
         {"1102000110010000000000000000000000000000", "1102070100000000000000000000000000000000"}},
        {"device name",
         [&] { return reader.deviceName(5) == QString("Wireless Mouse M2024"); },
         {"1105000100050000000000000000000000000000", "1105040100000000000000000000000000000000",
          "1105041100000000000000000000000000000000", "1105041110000000000000000000000000000000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The fixture's device keeps the requests of earlier cases, so the comparison starts from
        // this count.
        const qsizetype before = device.received().size();
        EXPECT_TRUE(c.call());
        EXPECT_EQ(sent().mid(before), c.requests);
    }
    EXPECT_EQ(now, 0) << "every request was answered at once";
}

// The reader tries the unified battery, then the level status, then the voltage, and stops at the
// first usable level. A stage is passed over when its feature is absent, its reply is missing or
// its level is out of range.
TEST(HidppCascade, FallsThroughToTheFirstUsableLevel) {
    // These requests fix the feature indexes for the table: 3 for the level status, 4 for the
    // voltage and 2 for the unified battery. A script must register its features with the same
    // numbers or its replies are never asked for.
    const QByteArray status = R::report({0x11, 0x01, 0x03, 0x01});
    const QByteArray voltage = R::report({0x11, 0x01, 0x04, 0x01});
    const QByteArray unifiedStatus = R::report({0x11, 0x01, 0x02, 0x11});
    const struct {
        const char* name;
        std::function<void(ScriptedHidppDevice&)> script;
        std::optional<HidppBattery> battery;
    } cases[] = {
        {"unified, charging",
         [&](ScriptedHidppDevice& d) {
             unified(d, 1, {55, 0x08, 0x01});
         },
         HidppBattery{55, true}},
        {"unified, external power",
         [&](ScriptedHidppDevice& d) {
             unified(d, 1, {55, 0x08, 0x00, 0x01});
         },
         HidppBattery{55, true}},
        {"unified, seven-byte reply",
         [&](ScriptedHidppDevice& d) {
             // Seven bytes are the four header bytes plus three values, so the charging value is
             // still there but the external power value is not. The reader has to cope with the
             // missing one.
             unifiedReply(d, 1, HidppReport{0, R::reply(unifiedStatus, {90, 0, 1}).bytes.left(7)});
         },
         HidppBattery{90, true}},
        {"unified, five-byte reply",
         [&](ScriptedHidppDevice& d) {
             // With five bytes only the level is left, and the battery then counts as not
             // charging.
             unifiedReply(d, 1, HidppReport{0, R::reply(unifiedStatus, {90}).bytes.left(5)});
         },
         HidppBattery{90, false}},
        {"unified at 0 % falls to the level status",
         [&](ScriptedHidppDevice& d) {
             // A level of 0 is treated as no reading even though the charging value is set, so
             // both level and charging state come from the next stage.
             unified(d, 1, {0, 0, 1});
             d.feature(1, HIDPPReader::kBatteryStatus, 0x03);
             d.on(status, {R::reply(status, {40, 0, 1})});
         },
         HidppBattery{40, true}},
        {"unified at 101 % and no level status fall to the voltage",
         [&](ScriptedHidppDevice& d) {
             unified(d, 1, {101});
             // An index of 0 means the device lacks the feature, so no status request follows and
             // the voltage is tried.
             d.feature(1, HIDPPReader::kBatteryStatus, 0x00);
             d.feature(1, HIDPPReader::kBatteryVoltage, 0x04);
             // 4000 mV again, this time with 0x20 in the flag byte, which marks charging just as
             // 0x40 does in a later case.
             d.on(voltage, {R::reply(voltage, {0x0F, 0xA0, 0x20})});
         },
         HidppBattery{81, true}},
        {"unanswered capabilities skip the unified status",
         [&](ScriptedHidppDevice& d) {
             d.feature(1, HIDPPReader::kUnifiedBattery, 0x02);
             // The status would answer with 70 if it were asked for. The expected 30 shows that
             // silence on the capabilities request ends the unified stage.
             d.on(unifiedStatus, {R::reply(unifiedStatus, {70})});
             d.feature(1, HIDPPReader::kBatteryStatus, 0x03);
             d.on(status, {R::reply(status, {30})});
         },
         HidppBattery{30, false}},
        {"voltage charging flag 0x40",
         [&](ScriptedHidppDevice& d) {
             d.feature(1, HIDPPReader::kBatteryVoltage, 0x04);
             // 0x0E74 is 3700 mV, which maps to 27 %.
             d.on(voltage, {R::reply(voltage, {0x0E, 0x74, 0x40})});
         },
         HidppBattery{27, true}},
        {"no feature gives a level",
         [&](ScriptedHidppDevice& d) {
             d.feature(1, HIDPPReader::kUnifiedBattery, 0x00);
             d.feature(1, HIDPPReader::kBatteryStatus, 0x03);
             d.on(status, {R::reply(status, {0})});
             d.feature(1, HIDPPReader::kBatteryVoltage, 0x04);
             // The feature exists and answers, but 0 mV gives no percentage, so the last stage
             // fails too and the result is empty rather than 0 %.
             d.on(voltage, {R::reply(voltage, {0x00, 0x00})});
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHidppDevice device;
        qint64 now = 0;
        FakeHidppLink link(device, now);
        HIDPPReader reader(link, [&] { return now; });
        c.script(device);
        EXPECT_EQ(reader.readBattery(1), c.battery);
    }
}

// Follows a single request through resends, error replies, foreign replies and the two ways of
// sending. The lookup bytes are the same in all cases; what varies is what comes back and which
// kind of report the link takes.
TEST_F(Reader, RepliesSilenceErrorsAndStrippedIds) {
    const QByteArray lookup = R::report({0x11, 0xFF, 0x00, 0x01, 0x10, 0x04});
    const HidppReport answer = R::reply(lookup, {0x02});
    const struct {
        const char* name;
        // One inner list for each sending of the request: the first is played after the first
        // sending, the second after the resend. An empty outer list is a silent device.
        QList<QList<HidppReport>> rounds;
        // Output reports are tried first and feature reports are the fallback. If the link refuses
        // both, nothing has been sent and the reader gives up without waiting.
        bool acceptsOutput;
        bool acceptsFeature;
        bool answered;
        int sendings;
        // A sending without an answer costs 250 ms. Silence takes two sendings and 500 ms; an
        // answer on the resend takes 250 ms; an answer behind an error or behind foreign replies
        // in the same round takes none.
        qint64 waitedMs;
    } cases[] = {
        {"silence: sent twice, then none", {}, true, true, false, 2, 500},
        {"error reply first: consumed, the full wait, answered on the resend",
         {{R::error(lookup)}, {answer}},
         true,
         true,
         true,
         2,
         250},
        {"error reply, then the answer", {{R::error(lookup), answer}}, true, true, true, 1, 0},
        {"report ID stripped", {{R::stripped(answer)}}, true, true, true, 1, 0},
        {"replies for another slot, function or feature are passed over",
         {{R::reply(R::report({0x11, 0x01, 0x00, 0x01}), {0x02}),
           R::reply(R::report({0x11, 0xFF, 0x00, 0x11}), {0x02}),
           R::reply(R::report({0x11, 0xFF, 0x02, 0x01}), {0x02}), answer}},
         true,
         true,
         true,
         1,
         0},
        {"output refused but feature taken", {{answer}}, false, true, true, 1, 0},
        {"both refused: none at once", {{answer}}, false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHidppDevice device;
        for (const QList<HidppReport>& round : c.rounds)
            device.on(lookup, round);
        qint64 now = 0;
        FakeHidppLink link(device, now);
        link.acceptsOutput = c.acceptsOutput;
        link.acceptsFeature = c.acceptsFeature;
        HIDPPReader reader(link, [&] { return now; });
        // Device 0xFF, feature index 0, function 0 and these two parameters must produce exactly
        // the bytes of lookup, otherwise the script would not recognise the request.
        const std::optional<QByteArray> reply = reader.request(0xFF, 0x00, 0, QByteArray("\x10\x04", 2));
        EXPECT_EQ(reply.has_value(), c.answered);
        // The full report is expected back, report ID included, even in the case where the
        // device's reply arrived without it.
        EXPECT_EQ(reply.value_or(QByteArray()).toHex(), c.answered ? answer.bytes.toHex() : QByteArray());
        EXPECT_EQ(device.received().size(), c.sendings);
        EXPECT_EQ(now, c.waitedMs);
        // The feature path stays unused while output reports are accepted. In the refused case
        // both counts are 0.
        EXPECT_EQ(link.features.size(), c.acceptsOutput ? 0 : c.sendings);
    }
}

// Three replies are queued for the same request, and the three calls below use them up in order.
// The last call succeeding shows that a failed lookup is not remembered and the device is asked
// again.
TEST_F(Reader, FeatureLookupNeedsANonZeroIndex) {
    const QByteArray lookup = R::report({0x11, 0xFF, 0x00, 0x01, 0x10, 0x00});
    device.on(lookup, {R::reply(lookup, {0x00})});
    // Four bytes are just the header, so there is no index to read.
    device.on(lookup, {HidppReport{0, R::reply(lookup, {0x05}).bytes.left(4)}});
    device.on(lookup, {R::reply(lookup, {0x05})});
    EXPECT_EQ(reader.featureIndex(HIDPPReader::kBatteryStatus, 0xFF), std::nullopt) << "index 0: absent";
    EXPECT_EQ(reader.featureIndex(HIDPPReader::kBatteryStatus, 0xFF), std::nullopt) << "short reply";
    EXPECT_EQ(reader.featureIndex(HIDPPReader::kBatteryStatus, 0xFF), 5);
}

// A name is read in two steps: its length, then chunks requested by offset until that many bytes
// are collected or a chunk fails to arrive.
TEST(HidppDeviceName, ChunksLengthsAndEncoding) {
    const QByteArray length = R::report({0x11, 0x01, 0x04, 0x01});
    const QByteArray first = R::report({0x11, 0x01, 0x04, 0x11, 0});
    // The offset is 3, not 4, because it counts the bytes kept: of 'K', 0, '7', '5' the zero is
    // dropped. Three more bytes, "0 Z", then complete the six.
    const QByteArray third = R::report({0x11, 0x01, 0x04, 0x11, 3});
    const struct {
        const char* name;
        // The length the device claims, in bytes rather than characters: the UTF-8 case has 4
        // bytes for three characters. Bytes beyond it are cut, so "MX KeysX" with length 6 becomes
        // "MX Key". Lengths of 0 and from 80 upwards give no name.
        int length;
        // Offsets left out here get no reply. The reader then keeps what it has, such as 16 of 20
        // bytes, provided something other than zero bytes came.
        QList<std::pair<QByteArray, HidppReport>> chunks;
        std::optional<QString> result;
    } cases[] = {
        {"one chunk",
         6,
         {{first, R::reply(first, {'M', 'X', ' ', 'K', 'e', 'y', 's', 'X'})}},
         QString("MX Key")},
        {"zero bytes are dropped and the rest asked for",
         6,
         {{first, R::reply(first, {'K', 0, '7', '5'})}, {third, R::reply(third, {'0', ' ', 'Z'})}},
         QString("K750 Z")},
        {"a missing chunk keeps what came",
         20,
         {{first, R::reply(first, {'P', 'e', 'b', 'b', 'l', 'e', ' ', 'M', 'o', 'u', 's', 'e', ' ', '2', ' ',
                                   'M'})}},
         QString("Pebble Mouse 2 M")},
        {"UTF-8", 4, {{first, R::reply(first, {0x4D, 0xC3, 0xA4, 0x75})}}, QString::fromUtf8("M\u00e4u")},
        {"invalid UTF-8", 2, {{first, R::reply(first, {0xFF, 0xFE})}}, std::nullopt},
        {"length 79 is taken", 79, {{first, R::reply(first, {'A'})}}, QString("A")},
        {"length 80 is refused", 80, {{first, R::reply(first, {'A'})}}, std::nullopt},
        {"length 0", 0, {}, std::nullopt},
        {"only zero bytes", 3, {{first, R::reply(first, {0, 0, 0})}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHidppDevice device;
        device.feature(1, HIDPPReader::kDeviceName, 0x04);
        device.on(length, {R::reply(length, {c.length})});
        for (const auto& [request, reply] : c.chunks)
            device.on(request, {reply});
        qint64 now = 0;
        FakeHidppLink link(device, now);
        HIDPPReader reader(link, [&] { return now; });
        EXPECT_EQ(reader.deviceName(1), c.result);
    }
}

TEST(HidppVoltage, TableAndInterpolation) {
    // Zero and negative voltages give no percentage, which differs from the 0 % of a very low one
    // such as 1 mV. Values above the top of the table stay at 100. In between the result is
    // interpolated: 3540 lies halfway from 3501 (0 %) to 3579 (2 %) and gives 1.
    const struct {
        int millivolts;
        std::optional<int> percent;
    } cases[] = {{-1, std::nullopt}, {0, std::nullopt}, {1, 0},      {3500, 0},   {3501, 0},
                 {3540, 1},          {3579, 2},         {3700, 27},  {3800, 51},  {4000, 81},
                 {4066, 90},         {4067, 90},        {4185, 100}, {4186, 100}, {9000, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(HIDPPReader::voltageToPercent(c.millivolts), c.percent) << c.millivolts;
}
