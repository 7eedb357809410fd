/*
 * Lists iPhones and similar devices known to usbmuxd, reads their pair records and opens lockdown
 * connections to them. The service methods share one table of library functions, loaded on first
 * use; without it they return an empty list, none or null. A caller takes an entry from devices,
 * passes it to connect, and may start a session with the host id from pairRecordHostId before
 * asking for values. Property lists from the libraries are freed by OwnedPlist once their content
 * has been copied into Qt types, and LockdownConnection closes what connect opened.
 */
#include "platform/devices/LibimobiledeviceService.h"

#include "platform/devices/SharedLibrary.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <cstdlib>
#include <optional>

namespace {

// The name under which the lockdown client is created.
constexpr const char* kClientLabel = "Quinble";

// The libraries' functions, resolved on the first scan; none when a library or a function is missing.
struct Api {
    decltype(&idevice_get_device_list_extended) getDeviceList = nullptr;
    decltype(&idevice_device_list_extended_free) freeDeviceList = nullptr;
    decltype(&idevice_new_with_options) newDevice = nullptr;
    decltype(&idevice_free) freeDevice = nullptr;
    decltype(&lockdownd_client_new) newClient = nullptr;
    decltype(&lockdownd_client_free) freeClient = nullptr;
    decltype(&lockdownd_get_value) getValue = nullptr;
    decltype(&lockdownd_start_session) startSession = nullptr;
    decltype(&lockdownd_stop_session) stopSession = nullptr;
    decltype(&usbmuxd_read_pair_record) readPairRecord = nullptr;
    decltype(&plist_free) freePlist = nullptr;
    decltype(&plist_from_memory) plistFromMemory = nullptr;
    decltype(&plist_get_node_type) nodeType = nullptr;
    decltype(&plist_get_string_val) stringValue = nullptr;
    decltype(&plist_get_uint_val) uintValue = nullptr;
    decltype(&plist_get_real_val) realValue = nullptr;
    decltype(&plist_get_bool_val) boolValue = nullptr;
    decltype(&plist_dict_get_item) dictItem = nullptr;

    // Keeps the outcome of the first load, failure included, for the life of the process. Objects
    // below may therefore hold a reference to the table.
    static const Api* get() {
        static const std::optional<Api> api = load();
        return api ? &*api : nullptr;
    }

private:
    static std::optional<Api> load() {
        // Each name carries an ABI number. A library present only under another number is not
        // opened, and the service then finds no devices.
        const SharedLibrary device({QStringLiteral("libimobiledevice-1.0.so.6")});
        const SharedLibrary muxer({QStringLiteral("libusbmuxd-2.0.so.6")});
        const SharedLibrary plist({QStringLiteral("libplist-2.0.so.3")});
        Api api;
        // One missing function discards the table, so no operation can start and then lack the
        // call that frees its result.
        const bool complete = device.resolve("idevice_get_device_list_extended", api.getDeviceList) &&
                              device.resolve("idevice_device_list_extended_free", api.freeDeviceList) &&
                              device.resolve("idevice_new_with_options", api.newDevice) &&
                              device.resolve("idevice_free", api.freeDevice) &&
                              device.resolve("lockdownd_client_new", api.newClient) &&
                              device.resolve("lockdownd_client_free", api.freeClient) &&
                              device.resolve("lockdownd_get_value", api.getValue) &&
                              device.resolve("lockdownd_start_session", api.startSession) &&
                              device.resolve("lockdownd_stop_session", api.stopSession) &&
                              muxer.resolve("usbmuxd_read_pair_record", api.readPairRecord) &&
                              plist.resolve("plist_free", api.freePlist) &&
                              plist.resolve("plist_from_memory", api.plistFromMemory) &&
                              plist.resolve("plist_get_node_type", api.nodeType) &&
                              plist.resolve("plist_get_string_val", api.stringValue) &&
                              plist.resolve("plist_get_uint_val", api.uintValue) &&
                              plist.resolve("plist_get_real_val", api.realValue) &&
                              plist.resolve("plist_get_bool_val", api.boolValue) &&
                              plist.resolve("plist_dict_get_item", api.dictItem);
        return complete ? std::optional<Api>(api) : std::nullopt;
    }
};

// Frees a value the libraries handed over.
class OwnedPlist {
public:
    // The node may be null, as when parsing failed; nothing is freed then.
    OwnedPlist(const Api& api, plist_t node)
        : m_api(api)
        , m_node(node) {}
    ~OwnedPlist() {
        if (m_node)
            m_api.freePlist(m_node);
    }
    // A copy would free the same node twice.
    OwnedPlist(const OwnedPlist&) = delete;
    OwnedPlist& operator=(const OwnedPlist&) = delete;

private:
    const Api& m_api;
    plist_t m_node;
};

// None for a null node or another type, which lets callers pass on the result of a failed lookup
// unchecked.
std::optional<QString> stringOf(const Api& api, plist_t node) {
    if (!node || api.nodeType(node) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    api.stringValue(node, &value);
    const QString text = QString::fromUtf8(value);
    // The library hands out an allocated copy of the text, which the caller must free.
    std::free(value);
    return text;
}

std::optional<QVariant> variantOf(const Api& api, plist_t node) {
    // A null node is treated as having no type and falls to the default, as do dictionaries,
    // arrays, dates and raw data.
    switch (node ? api.nodeType(node) : PLIST_NONE) {
    case PLIST_STRING:
        // The type is already known to be a string, so the optional holds a value here.
        return QVariant(*stringOf(api, node));
    case PLIST_UINT: {
        uint64_t value = 0;
        api.uintValue(node, &value);
        // Integers leave as unsigned 64-bit variants, one of the types isNumber in
        // PairedMobileDevices accepts.
        return QVariant(static_cast<qulonglong>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        api.realValue(node, &value);
        return QVariant(value);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        api.boolValue(node, &value);
        return QVariant(value != 0);
    }
    default:
        return std::nullopt;
    }
}

// Owns the device, the client and any session. The constructor takes over handles that are already
// open, so neither may be null or freed elsewhere.
class LockdownConnection : public MobileDeviceConnection {
public:
    LockdownConnection(const Api& api, idevice_t device, lockdownd_client_t client)
        : m_api(api)
        , m_device(device)
        , m_client(client) {}
    // Closes from the inside out: stopping the session needs the client, and the client talks
    // through the device.
    ~LockdownConnection() override {
        if (m_session) {
            m_api.stopSession(m_client, m_session);
            std::free(m_session);
        }
        m_api.freeClient(m_client);
        m_api.freeDevice(m_device);
    }
    LockdownConnection(const LockdownConnection&) = delete;
    LockdownConnection& operator=(const LockdownConnection&) = delete;

    std::optional<QVariant> value(const QString& domain, const QString& key) override {
        plist_t node = nullptr;
        const QByteArray domainText = domain.toUtf8();
        // A null domain asks for the device's general values.
        if (m_api.getValue(m_client, domain.isEmpty() ? nullptr : domainText.constData(),
                           key.toUtf8().constData(), &node) != LOCKDOWN_E_SUCCESS)
            return std::nullopt;
        // Frees the node after the return value has been built, so variantOf can still read it.
        const OwnedPlist owned(m_api, node);
        return variantOf(m_api, node);
    }

    bool startSession(const QString& hostId) override {
        // A second call keeps the open session and does not compare the host id. The session
        // pointer doubles as the mark that one is open.
        if (m_session)
            return true;
        // The library switches encryption on by itself when the device requires it; this flag only
        // reports that.
        int ssl = 0;
        return m_api.startSession(m_client, hostId.toUtf8().constData(), &m_session, &ssl) ==
               LOCKDOWN_E_SUCCESS;
    }

private:
    const Api& m_api;
    idevice_t m_device;
    lockdownd_client_t m_client;
    char* m_session = nullptr;
};

} // namespace

QList<MobileDeviceEntry> LibimobiledeviceService::devices() {
    const Api* api = Api::get();
    idevice_info_t* list = nullptr;
    int count = 0;
    if (!api || api->getDeviceList(&list, &count) != IDEVICE_E_SUCCESS)
        return {};
    QList<MobileDeviceEntry> entries;
    // Stops at the count or at a null entry, whichever comes first. A device reachable both by
    // cable and over the network gives two entries.
    for (int i = 0; i < count && list[i]; ++i)
        entries.append({QString::fromUtf8(list[i]->udid), list[i]->conn_type == CONNECTION_NETWORK});
    // The ids have been copied into strings by now, so nothing refers to the list any more.
    api->freeDeviceList(list);
    return entries;
}

// Asks usbmuxd on this computer, not the device, so it needs no connection.
std::optional<QString> LibimobiledeviceService::pairRecordHostId(const QString& udid) {
    const Api* api = Api::get();
    char* data = nullptr;
    uint32_t size = 0;
    if (!api || api->readPairRecord(udid.toUtf8().constData(), &data, &size) < 0 || !data)
        return std::nullopt;
    plist_t record = nullptr;
    api->plistFromMemory(data, size, &record);
    // The parsed list has its own copy of the content, so the raw buffer can go whether or not
    // parsing succeeded.
    std::free(data);
    const OwnedPlist owned(*api, record);
    if (!record || api->nodeType(record) != PLIST_DICT)
        return std::nullopt;
    // The item still belongs to the dictionary and is not freed by itself. Its text is copied
    // before the record goes; a missing key gives null and so none.
    return stringOf(*api, api->dictItem(record, "HostID"));
}

std::unique_ptr<MobileDeviceConnection> LibimobiledeviceService::connect(const MobileDeviceEntry& entry) {
    const Api* api = Api::get();
    idevice_t device = nullptr;
    // Uses the transport of this entry alone, so a network entry does not fall back to the cable.
    const auto lookup = entry.network ? IDEVICE_LOOKUP_NETWORK : IDEVICE_LOOKUP_USBMUX;
    if (!api || api->newDevice(&device, entry.udid.toUtf8().constData(), lookup) != IDEVICE_E_SUCCESS)
        return nullptr;
    // No handshake: the handshake pairs and may ask the device to trust this computer.
    lockdownd_client_t client = nullptr;
    if (api->newClient(device, &client, kClientLabel) != LOCKDOWN_E_SUCCESS) {
        // No connection object owns the device yet, so it must be freed by hand.
        api->freeDevice(device);
        return nullptr;
    }
    // From here the connection object frees both handles.
    return std::make_unique<LockdownConnection>(*api, device, client);
}
