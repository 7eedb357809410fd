#pragma once

#include "platform/devices/LogitechBatteries.h"

#include <optional>

// The vendor's hidraw nodes, found through udev. Only nodes this user can already open and whose
// report descriptor has the HID++ long report are asked; no permission is ever widened.
class HidrawLogitechBatteries : public LogitechBatteries {
public:
    QList<BatteryDevice> read(const NamesByAddress& names) override;

    // Whether a HID report descriptor declares `reportId`.
    static bool declaresReportId(const QByteArray& descriptor, quint8 reportId);
    struct HidId {
        quint16 vendor = 0;
        quint16 product = 0;
    };
    // From the kernel's "bus:vendor:product" text, e.g. "0003:0000046D:0000C52B".
    static std::optional<HidId> parseHidId(const QString& text);
};
