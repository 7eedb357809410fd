#include "platform/devices/HidrawLogitechBatteries.h"

#include "platform/devices/HIDPPReader.h"
#include "platform/devices/HidrawHidppLink.h"
#include "platform/devices/LogitechHidppDevice.h"

#include <QStringList>

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace {

template <typename T, T* (*Unref)(T*)> struct UdevUnref {
    void operator()(T* object) const { Unref(object); }
};
using Udev = std::unique_ptr<udev, UdevUnref<udev, udev_unref>>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevUnref<udev_enumerate, udev_enumerate_unref>>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref<udev_device, udev_device_unref>>;

QString property(udev_device* device, const char* name) {
    return device ? QString::fromUtf8(udev_device_get_property_value(device, name)) : QString();
}

QByteArray reportDescriptor(int fd) {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return {};
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<__u32>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(descriptor.value), size);
}

qint64 steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The node's facts, or none when it is not the vendor's.
std::optional<LogitechHidppDevice> describe(udev_device* node) {
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr);
    const std::optional<HidrawLogitechBatteries::HidId> id =
        HidrawLogitechBatteries::parseHidId(property(hid, "HID_ID"));
    if (!id || id->vendor != LogitechHidppDevice::kVendorId)
        return std::nullopt;
    LogitechHidppDevice device;
    device.vendorId = id->vendor;
    device.productId = id->product;
    device.product = property(hid, "HID_NAME");
    device.uniq = property(hid, "HID_UNIQ");
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device"))
        device.serial = QString::fromUtf8(udev_device_get_sysattr_value(usb, "serial")).trimmed();
    return device;
}

QList<BatteryDevice> readNode(udev_device* node, const NamesByAddress& names) {
    const std::optional<LogitechHidppDevice> device = describe(node);
    const char* path = udev_device_get_devnode(node);
    if (!device || !path)
        return {};
    // Opening is the permission check: a node this user may not open is skipped.
    const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    HidrawHidppLink link(fd);
    if (!HidrawLogitechBatteries::declaresReportId(reportDescriptor(fd), HIDPPReader::kReportId))
        return {};
    HIDPPReader reader(link, steadyMilliseconds);
    return device->readBatteries(reader, names);
}

} // namespace

QList<BatteryDevice> HidrawLogitechBatteries::read(const NamesByAddress& names) {
    const Udev context(udev_new());
    if (!context)
        return {};
    const UdevEnumerate enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return {};
    QList<BatteryDevice> readings;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const UdevDevice node(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (node)
            readings += readNode(node.get(), names);
    }
    return readings;
}

bool HidrawLogitechBatteries::declaresReportId(const QByteArray& descriptor, quint8 reportId) {
    constexpr quint8 kLongItem = 0xFE;
    constexpr quint8 kReportIdItem = 0x84;
    qsizetype at = 0;
    while (at < descriptor.size()) {
        const auto prefix = static_cast<quint8>(descriptor.at(at));
        if (prefix == kLongItem) {
            if (at + 1 >= descriptor.size())
                return false;
            at += 3 + static_cast<quint8>(descriptor.at(at + 1));
            continue;
        }
        const int size = (prefix & 0x03) == 3 ? 4 : prefix & 0x03;
        quint32 value = 0;
        for (int i = 0; i < size && at + 1 + i < descriptor.size(); ++i)
            value |= quint32(static_cast<quint8>(descriptor.at(at + 1 + i))) << (8 * i);
        if ((prefix & 0xFC) == kReportIdItem && size > 0 && value == reportId)
            return true;
        at += 1 + size;
    }
    return false;
}

std::optional<HidrawLogitechBatteries::HidId> HidrawLogitechBatteries::parseHidId(const QString& text) {
    const QStringList parts = text.split(':');
    if (parts.size() != 3)
        return std::nullopt;
    bool vendorOk = false;
    bool productOk = false;
    const uint vendor = parts.at(1).toUInt(&vendorOk, 16);
    const uint product = parts.at(2).toUInt(&productOk, 16);
    if (!vendorOk || !productOk || vendor > 0xFFFF || product > 0xFFFF)
        return std::nullopt;
    return HidId{static_cast<quint16>(vendor), static_cast<quint16>(product)};
}
