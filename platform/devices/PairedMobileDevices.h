#pragma once

#include "platform/devices/MobileDeviceBatteries.h"

#include <optional>

class MobileDeviceService;
struct MobileDeviceEntry;

// The phones, tablets and watches the multiplexer lists, each once. Names and kinds come without a
// session; levels only from a session under this computer's existing pair record.
class PairedMobileDevices : public MobileDeviceBatteries {
public:
    explicit PairedMobileDevices(MobileDeviceService& service);

    QList<BatteryDevice> read() override;

private:
    std::optional<BatteryDevice> reading(const MobileDeviceEntry& entry);

    MobileDeviceService& m_service;
};
