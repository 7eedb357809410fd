#pragma once

#include "platform/devices/BatteryDevice.h"
#include "platform/devices/NamesByAddress.h"

#include <optional>

class HIDPPReader;

// What the system tells of one HID device of the vendor before it is asked anything.
struct LogitechHidppDevice {
    static constexpr quint16 kVendorId = 0x046D;

    quint16 vendorId = 0;
    std::optional<quint16> productId;
    QString product;
    // The HID unique id (the address of a Bluetooth device) and the USB serial number.
    QString uniq;
    QString serial;

    // A receiver's paired devices answer at slots 1 to 6; any other device at the direct index.
    bool isReceiver() const;
    bool isDirectDevice() const;
    // 12 hex digits, from the unique id or the serial number.
    std::optional<QString> address() const;
    // Names the receiver in its slots' ids.
    QString receiverKey() const;
    // Nothing, one reading, or one per answering receiver slot.
    QList<BatteryDevice> readBatteries(HIDPPReader& reader, const NamesByAddress& names) const;

private:
    QList<BatteryDevice> readReceiver(HIDPPReader& reader) const;
    std::optional<BatteryDevice> readDirect(HIDPPReader& reader, const NamesByAddress& names) const;
};
