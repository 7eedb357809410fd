/*
 * Maps charge keys onto the attribute files of one battery folder in sysfs. takeBattery() chooses
 * the path and seeds the shadow from the battery's present state; the constructor runs it, and
 * lookForBattery() repeats it when there is no battery or its folder is gone. write() puts one
 * policy key into a copy of the shadow, derives a single behaviour from all three keys and keeps
 * the copy only once the battery reads back that behaviour. Without a battery, reads give an empty
 * string and writes fail.
 */
#include "battery-helper/SysfsChargeController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString kBehaviour = QStringLiteral("charge_behaviour");
const QString kEndThreshold = QStringLiteral("charge_control_end_threshold");
const QString kAuto = QStringLiteral("auto");
const QString kInhibit = QStringLiteral("inhibit-charge");
const QString kDischarge = QStringLiteral("force-discharge");

// A file that cannot be opened gives the same empty string as an empty one. Trimming drops the
// trailing newline, which would break comparisons such as the one with "Battery".
QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// "[auto] inhibit-charge force-discharge" lists what the battery offers, the current one bracketed.
QStringList words(const QString& behaviours) {
    return behaviours.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

QStringList offered(const QString& behaviours) {
    QStringList all = words(behaviours);
    for (QString& word : all)
        word.remove('[').remove(']');
    return all;
}

// "[auto] inhibit-charge" gives auto. A single word without brackets counts as the current one;
// several words without brackets give an empty string, which matches no behaviour.
QString current(const QString& behaviours) {
    const QStringList all = words(behaviours);
    for (const QString& word : all) {
        if (word.startsWith('[') && word.endsWith(']'))
            return word.mid(1, word.size() - 2);
    }
    return all.size() == 1 ? all.constFirst() : QString();
}

std::optional<int> number(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

SysfsChargeController::SysfsChargeController(const QString& sysfsRoot)
    : m_sysfsRoot(sysfsRoot) {
    takeBattery(findBattery(sysfsRoot));
}

bool SysfsChargeController::lookForBattery() {
    if (m_battery.isEmpty() || !QFileInfo::exists(m_battery + "/type"))
        takeBattery(findBattery(m_sysfsRoot));
    return !m_battery.isEmpty();
}

void SysfsChargeController::takeBattery(const QString& folder) {
    m_battery = folder;
    const QString behaviours = read(kBehaviour);
    m_path = offered(behaviours).contains(kInhibit) ? Path::policy : Path::threshold;
    // Start from what the battery does now, so keys not written later keep their real value.
    const QString now = current(behaviours);
    m_shadow.forceDischarge = now == kDischarge ? 1 : 0;
    m_shadow.pauseCharging = m_shadow.pauseChargingMirror = now == kInhibit ? 2 : 0;
}

QString SysfsChargeController::findBattery(const QString& sysfsRoot) {
    const QDir supplies(sysfsRoot + "/class/power_supply");
    for (const QString& name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = supplies.filePath(name);
        // Peripherals such as a wireless mouse report the scope Device. A missing scope file reads
        // as empty, so that battery is accepted.
        if (readFile(folder + "/type") == "Battery" && readFile(folder + "/scope") != "Device")
            return folder;
    }
    return {};
}

std::optional<int> SysfsChargeController::chargePercent() {
    return number(read("capacity"));
}

std::optional<int> SysfsChargeController::temperatureC() {
    const std::optional<int> tenths = number(read("temp"));
    if (!tenths)
        return std::nullopt;
    // The attribute is in tenths of a degree: 315 becomes 31.5 and rounds to 32, and -5 becomes
    // -0.5 and rounds to -1.
    return static_cast<int>(std::lround(*tenths / 10.0));
}

bool SysfsChargeController::write(ChargeKey key, int value) {
    if (key == ChargeKey::chargeLimit)
        return writeAttribute(kEndThreshold, QString::number(value));
    Shadow next = m_shadow;
    // Only the low byte counts, so 256 is stored as 0 and clears the key.
    const int byte = value & 0xFF;
    if (key == ChargeKey::forceDischarge)
        next.forceDischarge = byte;
    else if (key == ChargeKey::pauseCharging)
        next.pauseCharging = byte;
    else
        next.pauseChargingMirror = byte;
    // Only a change reaches the battery: restoring three keys must not pass through their mixtures.
    const QString wanted = behaviourOf(next);
    if (current(read(kBehaviour)) != wanted &&
        (!writeAttribute(kBehaviour, wanted) || current(read(kBehaviour)) != wanted))
        return false;
    m_shadow = next;
    return true;
}

// Discharging outranks pausing, and either pause key is enough. From a shadow of 0, 2, 2, clearing
// pauseCharging leaves 0, 0, 2 and still inhibit-charge; clearing the mirror as well gives auto.
QString SysfsChargeController::behaviourOf(const Shadow& shadow) {
    if (shadow.forceDischarge != 0)
        return kDischarge;
    if (shadow.pauseCharging != 0 || shadow.pauseChargingMirror != 0)
        return kInhibit;
    return kAuto;
}

QString SysfsChargeController::read(const QString& attribute) const {
    if (m_battery.isEmpty())
        return {};
    return readFile(m_battery + '/' + attribute);
}

bool SysfsChargeController::writeAttribute(const QString& attribute, const QString& value) const {
    if (m_battery.isEmpty())
        return false;
    QFile file(m_battery + '/' + attribute);
    // Never create an attribute the battery does not have.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly |
                   QIODevice::Unbuffered))
        return false;
    const QByteArray bytes = value.toLatin1();
    // A short write is a failure too. The file is unbuffered so that a value the kernel rejects
    // shows up here and not at close.
    return file.write(bytes) == bytes.size();
}
