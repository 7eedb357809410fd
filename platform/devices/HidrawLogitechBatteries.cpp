/*
 * Finds hidraw nodes through udev and asks those of the vendor for their batteries over HID++. The
 * read method walks the udev enumeration and hands each node to readNode, which gathers its facts
 * with describe, opens it, checks its report descriptor and only then lets LogitechHidppDevice
 * query it. The table of udev functions is loaded once and passed down by reference; without it
 * the result is an empty list. Parsing of the descriptor and of the id text is kept in two static
 * functions that work on plain data and touch no device.
 */
#include "platform/devices/HidrawLogitechBatteries.h"

#include "platform/devices/HIDPPReader.h"
#include "platform/devices/HidrawHidppLink.h"
#include "platform/devices/LogitechHidppDevice.h"
#include "platform/devices/SharedLibrary.h"

#include <QStringList>

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace {

// libudev's functions, resolved on the first scan; none when the library is missing.
struct Udev {
    // The pointer types are taken from the libudev header without evaluating the functions, so
    // calls are checked against the real declarations while nothing links to the library.
    decltype(&udev_new) create = nullptr;
    decltype(&udev_unref) unref = nullptr;
    decltype(&udev_enumerate_new) newEnumerate = nullptr;
    decltype(&udev_enumerate_unref) unrefEnumerate = nullptr;
    decltype(&udev_enumerate_add_match_subsystem) matchSubsystem = nullptr;
    decltype(&udev_enumerate_scan_devices) scanDevices = nullptr;
    decltype(&udev_enumerate_get_list_entry) firstEntry = nullptr;
    decltype(&udev_list_entry_get_next) nextEntry = nullptr;
    decltype(&udev_list_entry_get_name) entryName = nullptr;
    decltype(&udev_device_new_from_syspath) deviceFromSyspath = nullptr;
    decltype(&udev_device_unref) unrefDevice = nullptr;
    decltype(&udev_device_get_parent_with_subsystem_devtype) parent = nullptr;
    decltype(&udev_device_get_property_value) property = nullptr;
    decltype(&udev_device_get_sysattr_value) sysattr = nullptr;
    decltype(&udev_device_get_devnode) devnode = nullptr;

    // The static local is initialised once, even with several threads calling. A failed load is
    // remembered too, so a library installed later is not noticed by a running process.
    static const Udev* get() {
        static const std::optional<Udev> api = load();
        return api ? &*api : nullptr;
    }

private:
    static std::optional<Udev> load() {
        // The pointers outlive this local object because SharedLibrary does not close its handle.
        const SharedLibrary library({QStringLiteral("libudev.so.1")});
        Udev api;
        // The chain stops at the first missing symbol and the whole table is then dropped, so
        // callers test the table and not each pointer.
        const bool complete = library.resolve("udev_new", api.create) &&
                              library.resolve("udev_unref", api.unref) &&
                              library.resolve("udev_enumerate_new", api.newEnumerate) &&
                              library.resolve("udev_enumerate_unref", api.unrefEnumerate) &&
                              library.resolve("udev_enumerate_add_match_subsystem", api.matchSubsystem) &&
                              library.resolve("udev_enumerate_scan_devices", api.scanDevices) &&
                              library.resolve("udev_enumerate_get_list_entry", api.firstEntry) &&
                              library.resolve("udev_list_entry_get_next", api.nextEntry) &&
                              library.resolve("udev_list_entry_get_name", api.entryName) &&
                              library.resolve("udev_device_new_from_syspath", api.deviceFromSyspath) &&
                              library.resolve("udev_device_unref", api.unrefDevice) &&
                              library.resolve("udev_device_get_parent_with_subsystem_devtype", api.parent) &&
                              library.resolve("udev_device_get_property_value", api.property) &&
                              library.resolve("udev_device_get_sysattr_value", api.sysattr) &&
                              library.resolve("udev_device_get_devnode", api.devnode);
        return complete ? std::optional<Udev>(api) : std::nullopt;
    }
};

// A null device and an absent property both give an empty string, so describe need not test the
// HID parent itself.
QString property(const Udev& api, udev_device* device, const char* name) {
    return device ? QString::fromUtf8(api.property(device, name)) : QString();
}

// Gives an empty array on failure, for which declaresReportId answers false and the node is
// skipped.
QByteArray reportDescriptor(int fd) {
    int size = 0;
    // The upper bound is the capacity of the fixed array in hidraw_report_descriptor.
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return {};
    hidraw_report_descriptor descriptor{};
    // The kernel reads this field to learn how many bytes to copy, so it must be set before the
    // second ioctl.
    descriptor.size = static_cast<__u32>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(descriptor.value), size);
}

// The steady clock does not jump when the system time is changed. Its epoch is arbitrary, so only
// differences between two values mean something.
qint64 steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The node's facts, or none when it is not the vendor's.
std::optional<LogitechHidppDevice> describe(const Udev& api, udev_device* node) {
    // A parent device belongs to its child in libudev: it is valid while the node is held and must
    // not be unreferenced here.
    udev_device* hid = api.parent(node, "hid", nullptr);
    const std::optional<HidrawLogitechBatteries::HidId> id =
        HidrawLogitechBatteries::parseHidId(property(api, hid, "HID_ID"));
    if (!id || id->vendor != LogitechHidppDevice::kVendorId)
        return std::nullopt;
    LogitechHidppDevice device;
    device.vendorId = id->vendor;
    device.productId = id->product;
    device.product = property(api, hid, "HID_NAME");
    device.uniq = property(api, hid, "HID_UNIQ");
    // A node without a USB device above it, as with Bluetooth, keeps an empty serial.
    if (udev_device* usb = api.parent(node, "usb", "usb_device"))
        device.serial = QString::fromUtf8(api.sysattr(usb, "serial")).trimmed();
    return device;
}

QList<BatteryDevice> readNode(const Udev& api, udev_device* node, const NamesByAddress& names) {
    const std::optional<LogitechHidppDevice> device = describe(api, node);
    const char* path = api.devnode(node);
    if (!device || !path)
        return {};
    // Opening is the permission check: a node this user may not open is skipped.
    const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    // The link owns the descriptor from here on, so each later return closes it. The raw number
    // stays usable below while the link lives.
    HidrawHidppLink link(fd);
    // Checked before the reader exists, so a node without the report is sent nothing.
    if (!HidrawLogitechBatteries::declaresReportId(reportDescriptor(fd), HIDPPReader::kReportId))
        return {};
    HIDPPReader reader(link, steadyMilliseconds);
    return device->readBatteries(reader, names);
}

} // namespace

QList<BatteryDevice> HidrawLogitechBatteries::read(const NamesByAddress& names) {
    const Udev* api = Udev::get();
    udev* context = api ? api->create() : nullptr;
    if (!context)
        return {};
    QList<BatteryDevice> readings;
    if (udev_enumerate* enumerate = api->newEnumerate(context)) {
        // These two calls report failure with a negative value.
        if (api->matchSubsystem(enumerate, "hidraw") >= 0 && api->scanDevices(enumerate) >= 0) {
            for (udev_list_entry* entry = api->firstEntry(enumerate); entry; entry = api->nextEntry(entry)) {
                // Null when the node has vanished since the scan; the loop then goes on to the
                // next one.
                if (udev_device* node = api->deviceFromSyspath(context, api->entryName(entry))) {
                    readings += readNode(*api, node, names);
                    // Released only after readNode is done, as the device path and the parents it
                    // used belong to this node.
                    api->unrefDevice(node);
                }
            }
        }
        api->unrefEnumerate(enumerate);
    }
    api->unref(context);
    return readings;
}

// Walks the descriptor item by item, since a plain byte search could mistake an item's data for a
// prefix. In a short item the low two bits of the prefix give the data size and the upper six the
// kind. With the bytes 85 11 the size is 1, the kind 84 and the value 0x11, so the answer is true
// for report id 0x11; otherwise the walk moves on by two bytes.
bool HidrawLogitechBatteries::declaresReportId(const QByteArray& descriptor, quint8 reportId) {
    constexpr quint8 kLongItem = 0xFE;
    constexpr quint8 kReportIdItem = 0x84;
    qsizetype at = 0;
    while (at < descriptor.size()) {
        const auto prefix = static_cast<quint8>(descriptor.at(at));
        if (prefix == kLongItem) {
            if (at + 1 >= descriptor.size())
                return false;
            // A long item has three leading bytes, the prefix, the data size and a tag, followed
            // by the data. With a size of 5 the next item starts 8 bytes on.
            at += 3 + static_cast<quint8>(descriptor.at(at + 1));
            continue;
        }
        // The size codes 0, 1 and 2 are byte counts, but code 3 stands for four bytes.
        const int size = (prefix & 0x03) == 3 ? 4 : prefix & 0x03;
        quint32 value = 0;
        // Data is little-endian. The second bound stops at the end of a truncated descriptor and
        // leaves the missing bytes zero.
        for (int i = 0; i < size && at + 1 + i < descriptor.size(); ++i)
            value |= quint32(static_cast<quint8>(descriptor.at(at + 1 + i))) << (8 * i);
        // Without the size test an item with no data would have the value 0 and match report id 0.
        if ((prefix & 0xFC) == kReportIdItem && size > 0 && value == reportId)
            return true;
        at += 1 + size;
    }
    return false;
}

// The bus part is not looked at. Empty text splits into one part, so a node without a HID parent
// is turned away here.
std::optional<HidrawLogitechBatteries::HidId> HidrawLogitechBatteries::parseHidId(const QString& text) {
    const QStringList parts = text.split(':');
    if (parts.size() != 3)
        return std::nullopt;
    bool vendorOk = false;
    bool productOk = false;
    const uint vendor = parts.at(1).toUInt(&vendorOk, 16);
    const uint product = parts.at(2).toUInt(&productOk, 16);
    // The text has room for 32 bits per id. Without the range check the casts would cut 0001046D
    // down to 046D and take a foreign id for the vendor's.
    if (!vendorOk || !productOk || vendor > 0xFFFF || product > 0xFFFF)
        return std::nullopt;
    return HidId{static_cast<quint16>(vendor), static_cast<quint16>(product)};
}
