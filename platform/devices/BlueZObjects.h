#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>
#include <QVariantMap>

#include <optional>

// BlueZ's object tree as one GetManagedObjects call returns it: object path to interface name to
// properties.
using BlueZInterfaces = QMap<QString, QVariantMap>;
using BlueZObjects = QMap<QDBusObjectPath, BlueZInterfaces>;

// None when BlueZ does not answer within `timeoutMs`.
std::optional<BlueZObjects> readBlueZObjects(const QDBusConnection& bus, int timeoutMs);
