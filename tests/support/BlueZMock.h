#pragma once

#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QStringList>

#include <optional>

// dbusmock's BlueZ on a private system bus with one powered adapter, "hci0"; devices are added and
// shaped through the mock's own calls.
class BlueZMock {
public:
    // Starts the bus and the mock with its adapter.
    bool start();

    // A device with the given Device1 properties and its object path; without "RSSI" in them it has
    // none (out of range). A battery adds Battery1 with that percentage.
    QString addDevice(const QString& address, const QString& alias, const QVariantMap& properties,
                      std::optional<uchar> battery = std::nullopt, bool inRange = true);
    // The battery service of a device whose level characteristic answers with `readValueCode`.
    void addBatteryService(const QString& device, const QString& readValueCode);
    void setAdapterPowered(bool powered);
    // Fails the test when anything was connected, paired or discovered.
    void expectNoIntrusion();

    PrivateBus& bus() { return m_bus; }
    QDBusConnection connection() { return m_bus.connection(); }

private:
    QDBusMessage bluezMock(const QString& method, const QList<QVariant>& arguments);
    // How often a method was called on an object of the mock.
    int calls(const QString& path, const QString& method);

    PrivateBus m_bus;
    QStringList m_devicePaths;
};
