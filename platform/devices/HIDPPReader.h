#pragma once

#include "platform/devices/HidppLink.h"

#include <QList>
#include <QString>

#include <optional>

struct HidppBattery {
    int percent = 0;
    bool charging = false;

    bool operator==(const HidppBattery&) const = default;
};

// Asks one HID++ 2.0 device (or one receiver slot) for its battery over a link, request by request.
class HIDPPReader {
public:
    static constexpr quint8 kReportId = 0x11;
    static constexpr int kReportSize = 20;
    static constexpr quint8 kDirectIndex = 0xFF;
    static constexpr quint8 kRootFeature = 0x00;
    static constexpr quint16 kUnifiedBattery = 0x1004;
    static constexpr quint16 kBatteryStatus = 0x1000;
    static constexpr quint16 kBatteryVoltage = 0x1001;
    static constexpr quint16 kDeviceName = 0x0005;
    static constexpr int kReplyWaitMs = 250;

    HIDPPReader(HidppLink& link, HidppClock clock);

    // Unified battery, else battery level status, else voltage; none when no step gives a level.
    std::optional<HidppBattery> readBattery(quint8 deviceIndex);
    std::optional<HidppBattery> unifiedBattery(quint8 deviceIndex);
    std::optional<HidppBattery> batteryStatus(quint8 deviceIndex);
    std::optional<HidppBattery> batteryVoltage(quint8 deviceIndex);
    std::optional<QString> deviceName(quint8 deviceIndex);
    // None when the device lacks the feature or does not answer.
    std::optional<quint8> featureIndex(quint16 feature, quint8 deviceIndex);
    // The reply to one request, sent twice at most; an error reply is no reply.
    std::optional<QByteArray> request(quint8 deviceIndex, quint8 featureIndex, quint8 function,
                                      const QByteArray& parameters = {});

    // `function` is the function number; the software identifier goes in the low nibble.
    static QByteArray buildRequest(quint8 deviceIndex, quint8 featureIndex, quint8 function,
                                   const QByteArray& parameters = {});
    static std::optional<int> voltageToPercent(int millivolts);

private:
    bool send(const QByteArray& report);
    std::optional<QByteArray> awaitReply(const QByteArray& report);
    std::optional<QByteArray> takeResponse(const QByteArray& report);

    HidppLink& m_link;
    HidppClock m_clock;
    // Input reports received and not yet taken, in arrival order.
    QList<QByteArray> m_responses;
};
