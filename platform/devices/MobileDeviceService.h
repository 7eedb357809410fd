#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// A device the phone multiplexer lists: reached by cable, or over the network.
struct MobileDeviceEntry {
    QString udid;
    bool network = false;
};

// One lockdown connection to a device, closed (with its session) when destroyed.
class MobileDeviceConnection {
public:
    virtual ~MobileDeviceConnection() = default;
    // A string, a number or a boolean; an empty `domain` is the device's own.
    virtual std::optional<QVariant> value(const QString& domain, const QString& key) = 0;
    // A session under the host id of this computer's pair record; false when the device refuses it.
    virtual bool startSession(const QString& hostId) = 0;
};

// The phone multiplexer and the devices it reaches. Never pairs and never asks the device to trust
// this computer.
class MobileDeviceService {
public:
    virtual ~MobileDeviceService() = default;
    // The devices listed now; empty at once when the multiplexer does not run.
    virtual QList<MobileDeviceEntry> devices() = 0;
    // The host id of this computer's pair record for the device; none without a record.
    virtual std::optional<QString> pairRecordHostId(const QString& udid) = 0;
    // A connection without the pairing handshake; null when the device cannot be reached.
    virtual std::unique_ptr<MobileDeviceConnection> connect(const MobileDeviceEntry& entry) = 0;
};
