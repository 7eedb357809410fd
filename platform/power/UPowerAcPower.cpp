/*
 * Answers whether the computer runs on mains power. connected() asks UPower first and inverts its
 * OnBattery; without a usable answer it scans the power-supply folder instead. Nothing is
 * remembered, so the bus is asked again on every call.
 */
#include "platform/power/UPowerAcPower.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace {

constexpr int kCallTimeoutMs = 1000;

QString readAttribute(const QDir& supply, const QString& name) {
    QFile file(supply.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

} // namespace

UPowerAcPower::UPowerAcPower(QDBusConnection systemBus, QString powerSupplyDir)
    : m_systemBus(std::move(systemBus))
    , m_powerSupplyDir(std::move(powerSupplyDir)) {}

bool UPowerAcPower::connected() const {
    if (const std::optional<bool> battery = onBattery())
        return !*battery;
    return mainsOnline();
}

std::optional<bool> UPowerAcPower::onBattery() const {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.freedesktop.UPower"), QStringLiteral("OnBattery")});
    // Blocks the calling thread until the reply or the timeout, so a silent service delays
    // connected() by up to a second before the fallback runs.
    const QDBusMessage reply = m_systemBus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Properties.Get wraps the value in a variant. The type is checked because a value that is not
    // a boolean could convert to false and pass for mains power.
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

bool UPowerAcPower::mainsOnline() const {
    bool anySource = false;
    const QDir dir(m_powerSupplyDir);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir supply(dir.filePath(name));
        const QString type = readAttribute(supply, QStringLiteral("type"));
        if (type == QLatin1String("Mains") && readAttribute(supply, QStringLiteral("online")) == "1")
            return true;
        // An offline mains supply or a battery counts as a source, so with no mains online the
        // answer is false.
        anySource = anySource || type == QLatin1String("Mains") || type == QLatin1String("Battery");
    }
    // Nothing reported: a machine without a battery counts as on mains power.
    return !anySource;
}
