#pragma once

#include "platform/devices/MobileDeviceService.h"

// The phone multiplexer (usbmuxd) and lockdown through libimobiledevice.
class LibimobiledeviceService : public MobileDeviceService {
public:
    QList<MobileDeviceEntry> devices() override;
    std::optional<QString> pairRecordHostId(const QString& udid) override;
    std::unique_ptr<MobileDeviceConnection> connect(const MobileDeviceEntry& entry) override;
};
