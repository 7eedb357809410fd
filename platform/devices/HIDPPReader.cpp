/*
 * Queries a HID++ 2.0 device for its battery level, charging state and name. Each query first asks
 * the root feature at which index this device keeps the wanted feature, then sends its requests to
 * that index. request() sends a report, and awaitReply() collects input until takeResponse() finds
 * the match or the time runs out. The requests share m_responses, which each new one clears, so
 * they have to run one after another.
 */
#include "platform/devices/HIDPPReader.h"

#include <QStringDecoder>

#include <array>
#include <cmath>

namespace {

constexpr quint8 kSoftwareId = 0x01;
constexpr quint8 kErrorFeature = 0xFF;
constexpr int kMaxParameters = 16;

// A byte past the end reads as 0, so short reports need no bounds check; code that must tell a
// missing byte from a zero one tests the size itself.
quint8 at(const QByteArray& bytes, qsizetype index) {
    return index < bytes.size() ? static_cast<quint8>(bytes.at(index)) : 0;
}

// 0 is refused, so a feature that reports 0 counts as giving no level and readBattery() moves on
// to the next.
bool isLevel(int percent) {
    return percent >= 1 && percent <= 100;
}

struct VoltagePoint {
    int millivolts;
    int percent;
};

// Ascending, so that neighbours bracket a value.
constexpr std::array<VoltagePoint, 12> kVoltageTable{{{3500, 0},
                                                      {3579, 2},
                                                      {3637, 10},
                                                      {3676, 20},
                                                      {3711, 30},
                                                      {3747, 40},
                                                      {3794, 50},
                                                      {3852, 60},
                                                      {3922, 70},
                                                      {3989, 80},
                                                      {4067, 90},
                                                      {4186, 100}}};

} // namespace

HIDPPReader::HIDPPReader(HidppLink& link, HidppClock clock)
    : m_link(link)
    , m_clock(std::move(clock)) {}

QByteArray HIDPPReader::buildRequest(quint8 deviceIndex, quint8 featureIndex, quint8 function,
                                     const QByteArray& parameters) {
    // Bytes past the parameters stay zero. Looking up feature 0x1004 with device index 0xFF gives
    // 11 FF 00 01 10 04 and fourteen zeros; function 1 would make the fourth byte 0x11.
    QByteArray report(kReportSize, '\0');
    report[0] = static_cast<char>(kReportId);
    report[1] = static_cast<char>(deviceIndex);
    report[2] = static_cast<char>(featureIndex);
    report[3] = static_cast<char>((function << 4) | kSoftwareId);
    for (qsizetype i = 0; i < parameters.size() && i < kMaxParameters; ++i)
        report[4 + i] = parameters.at(i);
    return report;
}

bool HIDPPReader::send(const QByteArray& report) {
    // The feature report is tried only when the output report is refused.
    return m_link.sendOutput(report) || m_link.sendFeature(report);
}

std::optional<QByteArray> HIDPPReader::request(quint8 deviceIndex, quint8 featureIndex, quint8 function,
                                               const QByteArray& parameters) {
    const QByteArray report = buildRequest(deviceIndex, featureIndex, function, parameters);
    // A late reply to an earlier request could match this one, since name chunks differ only in
    // their parameters. The list is not cleared between the two attempts, as an answer to either
    // will do.
    m_responses.clear();
    // A lost report is sent once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A refused send ends the request at once; only silence leads to the second attempt, so
        // the waiting adds up to about 500 ms.
        if (!send(report))
            return std::nullopt;
        if (std::optional<QByteArray> reply = awaitReply(report))
            return reply;
    }
    return std::nullopt;
}

std::optional<QByteArray> HIDPPReader::awaitReply(const QByteArray& report) {
    // The deadline is fixed once, so unrelated input cannot prolong the wait: after 100 ms of the
    // 250, receive() gets 150.
    const qint64 deadline = m_clock() + kReplyWaitMs;
    for (;;) {
        if (std::optional<QByteArray> reply = takeResponse(report))
            return reply;
        const qint64 left = deadline - m_clock();
        if (left <= 0)
            return std::nullopt;
        // Nothing within the time left, or the device is gone.
        const std::optional<HidppReport> input = m_link.receive(static_cast<int>(left));
        if (!input)
            return std::nullopt;
        m_responses.append(input->whole());
    }
}

std::optional<QByteArray> HIDPPReader::takeResponse(const QByteArray& report) {
    const quint8 deviceIndex = at(report, 1);
    const quint8 feature = at(report, 2);
    const quint8 function = at(report, 3);
    for (qsizetype i = 0; i < m_responses.size(); ++i) {
        const QByteArray& reply = m_responses.at(i);
        if (reply.size() < 4 || at(reply, 0) != kReportId || at(reply, 1) != deviceIndex)
            continue;
        const bool answer = at(reply, 2) == feature && at(reply, 3) == function;
        // An error reply has 0xFF in place of the feature index and the echoed request bytes one
        // place later: for a request 11 FF 05 11, the answer starts 11 FF 05 11 and the error 11
        // FF FF 05 11.
        const bool error = at(reply, 2) == kErrorFeature && reply.size() >= 6 && at(reply, 3) == feature &&
                           at(reply, 4) == function;
        if (!answer && !error)
            continue;
        // `reply` refers into the list and is invalid after takeAt(), so both flags are worked out
        // before.
        const QByteArray taken = m_responses.takeAt(i);
        // An error reply is consumed; the request keeps waiting for its time.
        if (error)
            return std::nullopt;
        return taken;
    }
    return std::nullopt;
}

std::optional<quint8> HIDPPReader::featureIndex(quint16 feature, quint8 deviceIndex) {
    QByteArray parameters;
    // The feature number goes high byte first, as HidppRequestGuard reads it back.
    parameters.append(static_cast<char>(feature >> 8)).append(static_cast<char>(feature & 0xFF));
    const std::optional<QByteArray> reply = request(deviceIndex, kRootFeature, 0, parameters);
    // Index 0 belongs to the root feature itself, so here it means that the device lacks the
    // feature.
    if (!reply || reply->size() < 5 || at(*reply, 4) == 0)
        return std::nullopt;
    return at(*reply, 4);
}

std::optional<HidppBattery> HIDPPReader::readBattery(quint8 deviceIndex) {
    if (std::optional<HidppBattery> battery = unifiedBattery(deviceIndex))
        return battery;
    if (std::optional<HidppBattery> battery = batteryStatus(deviceIndex))
        return battery;
    return batteryVoltage(deviceIndex);
}

std::optional<HidppBattery> HIDPPReader::unifiedBattery(quint8 deviceIndex) {
    const std::optional<quint8> index = featureIndex(kUnifiedBattery, deviceIndex);
    // Function 0 only has to answer; its content is not used. The level comes from function 1.
    if (!index || !request(deviceIndex, *index, 0))
        return std::nullopt;
    const std::optional<QByteArray> status = request(deviceIndex, *index, 1);
    if (!status || status->size() < 5 || !isLevel(at(*status, 4)))
        return std::nullopt;
    bool charging = false;
    // The reply's length decides which bytes count: with exactly 7 only byte 6, with more either
    // byte 6 or byte 7 being 1 means charging.
    if (status->size() == 7)
        charging = at(*status, 6) == 1;
    else if (status->size() > 7)
        charging = at(*status, 6) == 1 || at(*status, 7) == 1;
    return HidppBattery{at(*status, 4), charging};
}

std::optional<HidppBattery> HIDPPReader::batteryStatus(quint8 deviceIndex) {
    const std::optional<quint8> index = featureIndex(kBatteryStatus, deviceIndex);
    if (!index)
        return std::nullopt;
    const std::optional<QByteArray> status = request(deviceIndex, *index, 0);
    if (!status || status->size() < 5 || !isLevel(at(*status, 4)))
        return std::nullopt;
    return HidppBattery{at(*status, 4), status->size() >= 7 && at(*status, 6) == 1};
}

std::optional<HidppBattery> HIDPPReader::batteryVoltage(quint8 deviceIndex) {
    const std::optional<quint8> index = featureIndex(kBatteryVoltage, deviceIndex);
    if (!index)
        return std::nullopt;
    const std::optional<QByteArray> reply = request(deviceIndex, *index, 0);
    if (!reply)
        return std::nullopt;
    // The voltage is big-endian: bytes 0F 3C are 15 * 256 + 60 = 3900 mV, which gives 67 percent.
    // If both bytes are missing, the voltage is 0 and gives no level. Unlike the other two
    // features, this one may yield 0 percent.
    const std::optional<int> percent = voltageToPercent(at(*reply, 4) * 256 + at(*reply, 5));
    if (!percent)
        return std::nullopt;
    return HidppBattery{*percent, reply->size() >= 7 && (at(*reply, 6) & 0x60) != 0};
}

std::optional<QString> HIDPPReader::deviceName(quint8 deviceIndex) {
    const std::optional<quint8> index = featureIndex(kDeviceName, deviceIndex);
    if (!index)
        return std::nullopt;
    const std::optional<QByteArray> count = request(deviceIndex, *index, 0);
    if (!count)
        return std::nullopt;
    // Function 0 gives the name's length in bytes; a missing byte reads as 0 and is refused below.
    const int length = at(*count, 4);
    if (length < 1 || length > 79)
        return std::nullopt;
    QByteArray name;
    while (name.size() < length) {
        // The parameter is the offset to read from, which is the number of bytes gathered so far:
        // a 20-byte name is read at 0 and 16, taking 16 and then 4 bytes.
        const std::optional<QByteArray> chunk =
            request(deviceIndex, *index, 1, QByteArray(1, static_cast<char>(name.size())));
        // A lost chunk ends the reading but keeps what has been gathered, so the name may come out
        // shortened.
        if (!chunk)
            break;
        const qsizetype take = std::min<qsizetype>({kMaxParameters, length - name.size(), chunk->size() - 4});
        QByteArray part = take > 0 ? chunk->mid(4, take) : QByteArray();
        part.removeIf([](char c) { return c == '\0'; });
        // An empty part would leave the offset unchanged and the loop asking for the same chunk
        // forever.
        if (part.isEmpty())
            break;
        name += part;
    }
    if (name.isEmpty())
        return std::nullopt;
    // Stateless makes a character cut off at the end an error too, so such a name is refused
    // rather than returned damaged.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(name);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<int> HIDPPReader::voltageToPercent(int millivolts) {
    if (millivolts <= 0)
        return std::nullopt;
    // The two limits leave 3501 to 4185 mV for the table, where some pair of neighbours brackets
    // each value.
    if (millivolts > 4185)
        return 100;
    if (millivolts < 3501)
        return 0;
    for (std::size_t i = 0; i + 1 < kVoltageTable.size(); ++i) {
        const VoltagePoint lower = kVoltageTable.at(i);
        const VoltagePoint upper = kVoltageTable.at(i + 1);
        if (millivolts >= lower.millivolts && millivolts < upper.millivolts) {
            // Linear between neighbours: 3900 lies 48 of 70 mV above 3852, so 60 + 0.686 * 10
            // rounds to 67.
            const double share =
                double(millivolts - lower.millivolts) / double(upper.millivolts - lower.millivolts);
            return static_cast<int>(std::lround(lower.percent + share * (upper.percent - lower.percent)));
        }
    }
    return std::nullopt;
}
