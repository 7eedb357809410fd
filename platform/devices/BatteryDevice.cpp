/*
 * Turns raw device readings into what the device list shows: symbols, colours, labels, subtitles
 * and the order of rows. It also reduces names and addresses to plain keys, so that the same
 * device can be recognised in readings from different sources. The functions hold no state; those
 * about a device's kind share one constant table, and the name and address helpers build on each
 * other, from cleaning to normalising to the full-address test.
 */
#include "platform/devices/BatteryDevice.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

struct KindInfo {
    DeviceKind kind;
    const char* symbol;
    QRgb tint;
    int position;
    const char* storedName;
};

// The rows must stay in the order of the DeviceKind enumerators, because info() uses the
// enumerator's value as the index. A kind added to the enum needs its row at the same place here.
// `position` is separate from that order: mac is row 0 but has list position 7.
const KindInfo kKinds[] = {
    {DeviceKind::mac, "laptopcomputer", 0x0A84FF, 7, "mac"},
    {DeviceKind::keyboard, "keyboard", 0x8E8E96, 0, "keyboard"},
    {DeviceKind::mouse, "magicmouse", 0x8E8E96, 1, "mouse"},
    {DeviceKind::trackpad, "rectangle.and.hand.point.up.left", 0x8E8E96, 2, "trackpad"},
    {DeviceKind::headphones, "headphones", 0xBF5AF2, 3, "headphones"},
    {DeviceKind::phone, "iphone", 0x0A84FF, 4, "phone"},
    {DeviceKind::tablet, "ipad", 0x64D2FF, 5, "tablet"},
    {DeviceKind::watch, "applewatch", 0xFF375F, 6, "watch"},
    {DeviceKind::generic, "dot.radiowaves.right", 0x5E5CE6, 8, "generic"},
};

const KindInfo& info(DeviceKind kind) {
    return kKinds[static_cast<int>(kind)];
}

} // namespace

QString kindSymbol(DeviceKind kind) {
    return QString::fromLatin1(info(kind).symbol);
}

QColor kindTint(DeviceKind kind) {
    return QColor::fromRgb(info(kind).tint);
}

int kindListPosition(DeviceKind kind) {
    return info(kind).position;
}

QString kindStoredName(DeviceKind kind) {
    return QString::fromLatin1(info(kind).storedName);
}

std::optional<DeviceKind> kindFromStoredName(const QString& name) {
    for (const KindInfo& kind : kKinds) {
        if (name == QLatin1String(kind.storedName))
            return kind.kind;
    }
    return std::nullopt;
}

QString presenceLabel(DevicePresence presence) {
    switch (presence) {
    case DevicePresence::connected:
        return QStringLiteral("Connected");
    case DevicePresence::continuity:
        return QStringLiteral("USB or Wi-Fi");
    case DevicePresence::nearby:
        return QStringLiteral("Nearby");
    case DevicePresence::paired:
        return QStringLiteral("Paired");
    }
    // The switch has no default and names each enumerator, so a value outside the enum would be
    // undefined behaviour here. presenceFromRaw() keeps such values out by checking the range
    // before it casts.
    Q_UNREACHABLE();
}

std::optional<DevicePresence> presenceFromRaw(int raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<DevicePresence>(raw);
}

// The range is checked on the 64-bit value, before narrowing, so that a huge number cannot wrap
// round into a plausible level.
std::optional<int> batteryLevel(qint64 reported) {
    if (reported < 0 || reported > 100)
        return std::nullopt;
    return static_cast<int>(reported);
}

QString batterySymbol(const BatteryDevice& device) {
    if (!device.percent)
        return QStringLiteral("battery.0percent");
    // Charging is tested before the level, so a charging device at 5 gets the bolt symbol.
    // Otherwise each threshold belongs to the higher step: 80 gives the full battery, 79 the 75
    // percent one.
    if (device.charging)
        return QStringLiteral("battery.100percent.bolt");
    const int percent = *device.percent;
    if (percent >= 80)
        return QStringLiteral("battery.100percent");
    if (percent >= 50)
        return QStringLiteral("battery.75percent");
    if (percent >= 25)
        return QStringLiteral("battery.50percent");
    if (percent >= 10)
        return QStringLiteral("battery.25percent");
    return QStringLiteral("battery.0percent");
}

QColor levelColor(const BatteryDevice& device) {
    if (!device.percent)
        return QColor(0x8E, 0x8E, 0x96);
    // These steps differ from those of batterySymbol(): 51 is green, 50 and 25 are orange, 24 is
    // red. Charging makes any known level green.
    if (*device.percent >= 51 || device.charging)
        return QColor(0x32, 0xD7, 0x4B);
    if (*device.percent >= 25)
        return QColor(0xFF, 0x9F, 0x0A);
    return QColor(0xFF, 0x45, 0x3A);
}

QString deviceSubtitle(const BatteryDevice& device) {
    if (!device.detail || device.detail->isEmpty())
        return presenceLabel(device.presence);
    if (!device.percent)
        return *device.detail;
    // Once a level is known, a detail that still speaks of waiting for one is out of date, so the
    // presence label replaces it. Without a level the same detail is shown as it stands.
    const QString lower = device.detail->toLower();
    if (lower.contains(QLatin1String("waiting for level")) || lower.contains(QLatin1String("wake to update")))
        return presenceLabel(device.presence);
    return *device.detail;
}

QString cleanDeviceName(const QString& name) {
    QString text = name;
    // No-break spaces become plain ones first, so that the replacements below also catch one that
    // stands before an apostrophe.
    text.replace(QChar(0x00A0), QChar(' '));
    text.replace(QStringLiteral(" \u2019"), QStringLiteral("\u2019"));
    text.replace(QStringLiteral(" '"), QStringLiteral("'"));
    // One pass can leave a pair behind: three spaces become two, and only the next pass makes them
    // one.
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text.trimmed();
}

QString normalizedDeviceName(const QString& name) {
    const QString lower = cleanDeviceName(name).toLower();
    QString result;
    // Working on whole code points keeps letters beyond the 16-bit range, which would be two
    // surrogates as QChars. "MX Keys-2" becomes "mxkeys2".
    for (const char32_t scalar : lower.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar))
            result.append(QString::fromUcs4(&scalar, 1));
    }
    return result;
}

QString normalizedAddress(const QString& address) {
    QString result;
    // Dropping the separators makes the colon, dash and bare spellings of one address equal.
    for (const QChar c : address.toLower()) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
            result.append(c);
    }
    return result;
}

QString hexString(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

std::optional<QString> fullAddress(const BatteryDevice& device) {
    if (!device.address)
        return std::nullopt;
    // A shortened or malformed address has another number of digits and counts as unknown, so
    // callers fall back to the name.
    const QString address = normalizedAddress(device.address->toLower());
    return address.size() == 12 ? std::optional<QString>(address) : std::nullopt;
}

DeviceKind classifyKind(const QString& name, const std::optional<QString>& type) {
    // The space keeps the end of the name and the start of the type from forming a word together.
    const QString text = (name + ' ' + type.value_or(QString())).toLower();
    const struct {
        std::initializer_list<const char*> words;
        DeviceKind kind;
    } rules[] = {
        {{"keyboard", "keys"}, DeviceKind::keyboard},
        {{"trackpad"}, DeviceKind::trackpad},
        {{"mouse"}, DeviceKind::mouse},
        {{"airpod", "headphone", "buds", "beats", "powerbeats"}, DeviceKind::headphones},
        {{"watch"}, DeviceKind::watch},
        {{"iphone", "mobile phone"}, DeviceKind::phone},
        {{"ipad", "tablet"}, DeviceKind::tablet},
    };
    // The first matching rule wins, so the order of the rules matters: "Keyboard with Trackpad" is
    // a keyboard. The words match anywhere in the text, which is why no rule has a bare "phone":
    // it would also be found in "headphone".
    for (const auto& rule : rules) {
        for (const char* word : rule.words) {
            if (text.contains(QLatin1String(word)))
                return rule.kind;
        }
    }
    return DeviceKind::generic;
}

void sortDevices(QList<BatteryDevice>& devices) {
    // The "C" locale collates by code point and ignores numeric mode.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each test decides only when the ones before it tie. Kinds compare by list position, not by
    // enum value. Numeric mode puts "Mouse 2" before "Mouse 10", and devices equal in everything
    // keep their incoming order.
    std::stable_sort(devices.begin(), devices.end(), [&](const BatteryDevice& a, const BatteryDevice& b) {
        if (a.presence != b.presence)
            return static_cast<int>(a.presence) < static_cast<int>(b.presence);
        if (a.percent.has_value() != b.percent.has_value())
            return a.percent.has_value();
        if (a.kind != b.kind)
            return kindListPosition(a.kind) < kindListPosition(b.kind);
        return collator.compare(a.name, b.name) < 0;
    });
}
