/*
 * Checks how UPowerAcPower decides whether the machine is on mains power. UPower's OnBattery
 * property is the first source, and the sysfs tree is consulted when the bus has no UPower. Both
 * are faked, one by a mock on a private bus and the other by a temporary folder, so they can be
 * made to disagree.
 */
#include "platform/power/UPowerAcPower.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes one supply folder, each value followed by a newline as in sysfs. An empty online string
// leaves the online file out altogether, which is how the batteries here are described.
void writeSupply(const QString& root, const QString& name, const QString& type, const QString& online) {
    QDir().mkpath(root + '/' + name);
    QFile typeFile(root + '/' + name + "/type");
    ASSERT_TRUE(typeFile.open(QIODevice::WriteOnly));
    typeFile.write(type.toLatin1() + '\n');
    if (online.isEmpty())
        return;
    QFile onlineFile(root + '/' + name + "/online");
    ASSERT_TRUE(onlineFile.open(QIODevice::WriteOnly));
    onlineFile.write(online.toLatin1() + '\n');
}

void setOnBattery(PrivateBus& bus, bool onBattery) {
    QDBusMessage set = QDBusMessage::createMethodCall("org.freedesktop.UPower", "/org/freedesktop/UPower",
                                                      "org.freedesktop.DBus.Properties", "Set");
    // Properties.Set takes its value as a variant, hence the QDBusVariant wrapper. The call
    // blocks, so the new value is in place before the next connected().
    set.setArguments({"org.freedesktop.UPower", "OnBattery", QVariant::fromValue(QDBusVariant(onBattery))});
    ASSERT_EQ(bus.connection().call(set, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
}

} // namespace

TEST(UPowerAcPower, FollowsUPowersOnBatteryOverTheSysfsTree) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    // OnBattery starts as true while the tree below shows mains online, so the answer tells which
    // source was used.
    ASSERT_TRUE(bus.startTemplate("upower", "org.freedesktop.UPower", R"({"OnBattery": true})"));
    QTemporaryDir sysfs;
    writeSupply(sysfs.path(), "AC", "Mains", "1"); // UPower's answer wins where it answers

    UPowerAcPower power(bus.connection(), sysfs.path());
    EXPECT_FALSE(power.connected());
    setOnBattery(bus, false);
    // The same object must give the new answer, so the property can't be read just once at
    // construction.
    EXPECT_TRUE(power.connected());
}

// An online Mains supply means connected. An offline one or a battery without mains means not
// connected, and an online USB supply doesn't change that. Where neither mains nor a battery is
// listed, as on a desktop machine, the answer is connected.
TEST(UPowerAcPower, WithoutUPowerLooksForAnOnlineMainsSupply) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    const struct {
        const char* name;
        QList<QStringList> supplies; // name, type, online
        bool connected;
    } cases[] = {
        {"mains online", {{"AC", "Mains", "1"}, {"BAT0", "Battery", ""}}, true},
        {"mains offline", {{"AC", "Mains", "0"}, {"BAT0", "Battery", ""}}, false},
        {"battery only", {{"BAT0", "Battery", ""}}, false},
        {"usb charger is not mains", {{"ucsi", "USB", "1"}, {"AC", "Mains", "0"}}, false},
        {"nothing reported", {}, true},
        {"only a peripheral", {{"hidpp_battery_0", "USB", ""}}, true},
    };
    for (const auto& c : cases) {
        QTemporaryDir sysfs;
        for (const QStringList& supply : c.supplies)
            writeSupply(sysfs.path(), supply[0], supply[1], supply[2]);
        EXPECT_EQ(UPowerAcPower(bus.connection(), sysfs.path()).connected(), c.connected) << c.name;
    }
}
