#include "platform/devices/LibimobiledeviceService.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <cstdlib>

namespace {

constexpr const char* kClientLabel = "Quinble";

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

std::optional<QString> stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    const QString text = QString::fromUtf8(value);
    std::free(value);
    return text;
}

std::optional<QVariant> variantOf(plist_t node) {
    switch (node ? plist_get_node_type(node) : PLIST_NONE) {
    case PLIST_STRING:
        return QVariant(*stringOf(node));
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return QVariant(static_cast<qulonglong>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    default:
        return std::nullopt;
    }
}

class LockdownConnection : public MobileDeviceConnection {
public:
    LockdownConnection(idevice_t device, lockdownd_client_t client)
        : m_device(device)
        , m_client(client) {}
    ~LockdownConnection() override {
        if (m_session) {
            lockdownd_stop_session(m_client, m_session);
            std::free(m_session);
        }
        lockdownd_client_free(m_client);
        idevice_free(m_device);
    }
    LockdownConnection(const LockdownConnection&) = delete;
    LockdownConnection& operator=(const LockdownConnection&) = delete;

    std::optional<QVariant> value(const QString& domain, const QString& key) override {
        plist_t node = nullptr;
        const QByteArray domainText = domain.toUtf8();
        if (lockdownd_get_value(m_client, domain.isEmpty() ? nullptr : domainText.constData(),
                                key.toUtf8().constData(), &node) != LOCKDOWN_E_SUCCESS)
            return std::nullopt;
        const Plist owned(node);
        return variantOf(node);
    }

    bool startSession(const QString& hostId) override {
        if (m_session)
            return true;
        int ssl = 0;
        return lockdownd_start_session(m_client, hostId.toUtf8().constData(), &m_session, &ssl) ==
               LOCKDOWN_E_SUCCESS;
    }

private:
    idevice_t m_device;
    lockdownd_client_t m_client;
    char* m_session = nullptr;
};

} // namespace

QList<MobileDeviceEntry> LibimobiledeviceService::devices() {
    idevice_info_t* list = nullptr;
    int count = 0;
    if (idevice_get_device_list_extended(&list, &count) != IDEVICE_E_SUCCESS)
        return {};
    QList<MobileDeviceEntry> entries;
    for (int i = 0; i < count && list[i]; ++i)
        entries.append({QString::fromUtf8(list[i]->udid), list[i]->conn_type == CONNECTION_NETWORK});
    idevice_device_list_extended_free(list);
    return entries;
}

std::optional<QString> LibimobiledeviceService::pairRecordHostId(const QString& udid) {
    char* data = nullptr;
    uint32_t size = 0;
    if (usbmuxd_read_pair_record(udid.toUtf8().constData(), &data, &size) < 0 || !data)
        return std::nullopt;
    plist_t record = nullptr;
    plist_from_memory(data, size, &record);
    std::free(data);
    const Plist owned(record);
    if (!record || plist_get_node_type(record) != PLIST_DICT)
        return std::nullopt;
    return stringOf(plist_dict_get_item(record, "HostID"));
}

std::unique_ptr<MobileDeviceConnection> LibimobiledeviceService::connect(const MobileDeviceEntry& entry) {
    idevice_t device = nullptr;
    const auto lookup = entry.network ? IDEVICE_LOOKUP_NETWORK : IDEVICE_LOOKUP_USBMUX;
    if (idevice_new_with_options(&device, entry.udid.toUtf8().constData(), lookup) != IDEVICE_E_SUCCESS)
        return nullptr;
    // No handshake: the handshake pairs and may ask the device to trust this computer.
    lockdownd_client_t client = nullptr;
    if (lockdownd_client_new(device, &client, kClientLabel) != LOCKDOWN_E_SUCCESS) {
        idevice_free(device);
        return nullptr;
    }
    return std::make_unique<LockdownConnection>(device, client);
}
