/*
 * Converts the map of bindings to compact JSON and back. Encoding writes each entry as it stands,
 * while decoding checks the type and range of the fields before casting them, so damaged data
 * gives no result instead of a wrong key.
 */
#include "tools/windows/ShortcutBinding.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// 2^53: beyond it a JSON number no longer holds every integer.
constexpr double kLargestExact = 9007199254740992.0;

// JSON numbers arrive as doubles; only whole numbers in range are key codes or masks.
std::optional<qint64> integer(const QJsonValue& value, double low, double high) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Refuses 46.5 but takes 46.0. The range is checked before the cast because casting a double
    // that does not fit the integer type is undefined.
    if (number != std::trunc(number) || number < low || number > high)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<ShortcutBinding> decodeBinding(const QJsonValue& value) {
    // A value that is not an object becomes an empty one here; its fields are then missing and the
    // checks below refuse it.
    const QJsonObject object = value.toObject();
    const std::optional<qint64> keyCode = integer(object.value("keyCode"), -kLargestExact, kLargestExact);
    // 4294967295 is the largest quint32, so the narrowing below loses nothing.
    const std::optional<qint64> mods = integer(object.value("carbonMods"), 0, 4294967295.0);
    const QJsonValue display = object.value("display");
    const QJsonValue enabled = object.value("enabled");
    if (!keyCode || !mods || !display.isString() || !enabled.isBool())
        return std::nullopt;
    return ShortcutBinding{*keyCode, static_cast<quint32>(*mods), display.toString(), enabled.toBool()};
}

} // namespace

QByteArray encodeShortcutBindings(const ShortcutBindings& bindings) {
    QJsonObject root;
    for (auto it = bindings.constBegin(); it != bindings.constEnd(); ++it) {
        // The mask is widened to qint64 because QJsonValue has no constructor for an unsigned
        // number.
        root.insert(it.key(), QJsonObject{{"keyCode", it->keyCode},
                                          {"carbonMods", static_cast<qint64>(it->carbonMods)},
                                          {"display", it->display},
                                          {"enabled", it->enabled}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<ShortcutBindings> decodeShortcutBindings(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // An empty JSON object decodes to an empty map, which is a valid result and differs from
    // nothing.
    ShortcutBindings bindings;
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        const std::optional<ShortcutBinding> binding = decodeBinding(it.value());
        if (!binding)
            return std::nullopt;
        bindings.insert(it.key(), *binding);
    }
    return bindings;
}
