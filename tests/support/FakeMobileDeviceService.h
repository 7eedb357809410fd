#pragma once

#include "platform/devices/MobileDeviceService.h"

#include <QHash>
#include <QStringList>

// Devices the test describes: their values, whether they can be reached and what they accept.
class FakeMobileDeviceService : public MobileDeviceService {
public:
    struct Device {
        QHash<QString, QVariant> values;
        // Values of the battery domain, given only inside a session.
        QHash<QString, QVariant> battery;
        bool reachable = true;
        std::optional<QString> pairRecordHostId;
        // The host id the device trusts; a session under another fails.
        QString trustedHostId;
    };

    QList<MobileDeviceEntry> devices() override { return entries; }
    std::optional<QString> pairRecordHostId(const QString& udid) override {
        return described.value(udid).pairRecordHostId;
    }
    std::unique_ptr<MobileDeviceConnection> connect(const MobileDeviceEntry& entry) override {
        if (!described.value(entry.udid).reachable)
            return nullptr;
        return std::make_unique<Connection>(*this, entry.udid);
    }

    QList<MobileDeviceEntry> entries;
    QHash<QString, Device> described;
    // "udid: key" for every value asked, "udid: session <host id>" for every session asked.
    QStringList log;
    int open = 0;

private:
    class Connection : public MobileDeviceConnection {
    public:
        Connection(FakeMobileDeviceService& service, QString udid)
            : m_service(service)
            , m_udid(std::move(udid)) {
            ++m_service.open;
        }
        ~Connection() override { --m_service.open; }

        std::optional<QVariant> value(const QString& domain, const QString& key) override {
            m_service.log.append(m_udid + ": " + key);
            const Device& device = m_service.described[m_udid];
            const QHash<QString, QVariant>& values = domain.isEmpty() ? device.values : device.battery;
            if ((!domain.isEmpty() && !m_session) || !values.contains(key))
                return std::nullopt;
            return values.value(key);
        }
        bool startSession(const QString& hostId) override {
            m_service.log.append(m_udid + ": session " + hostId);
            m_session = hostId == m_service.described[m_udid].trustedHostId;
            return m_session;
        }

    private:
        FakeMobileDeviceService& m_service;
        QString m_udid;
        bool m_session = false;
    };
};
